#pragma once

// The bodies of the 28 IPC commands, one file per group: application information; update and repair;
// settings, history, news, cache, logs and diagnostics; account and backend; game launch; the
// launcher's own update. The dispatcher has already taken each command's arguments out of the request
// and, for the long operations, the busy flag; a body returns its result as JSON text or its error text.

#include <optional>
#include <string>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/host/dispatcher.hpp"
#include "zorvek/shell/ipc_arguments.hpp"
#include "zorvek/shell/launcher_app_state.hpp"
#include "zorvek/update/launcher_status.hpp"

namespace zorvek::shell {

// What every body receives besides its JSON arguments.
struct CommandEnv {
    LauncherAppState& state;
    // Emits events and asks the program to end; usable from any thread.
    host::AppHandle& app;
    // Where the page asked for this command among all it asked for.
    host::AskOrder asked = 0;
};

// --- Application information (app_info_command.cpp)
host::CommandResult get_app_info(CommandEnv& env);

// --- Update and repair (update_commands.cpp)
host::CommandResult initialize_launcher(CommandEnv& env);
host::CommandResult get_launcher_status(CommandEnv& env);
host::CommandResult check_for_updates(CommandEnv& env);
host::CommandResult download_and_apply_update(CommandEnv& env);
host::CommandResult repair_installation(CommandEnv& env);
host::CommandResult cancel_current_operation(CommandEnv& env);
host::CommandResult retry_last_operation(CommandEnv& env);

// Publishes the outcome of a status command and gives its answer: a status is emitted as
// "launcher://status-changed" (then "launcher://ready-to-play" with the same record when play is
// enabled) and returned; an error is emitted as "launcher://operation-failed" with its record and
// answered with its core error text.
host::CommandResult publish_status_result(host::AppHandle& app, core::CoreResult<update::LauncherStatusDto> outcome);

// --- Settings, history, news, cache, logs and diagnostics (maintenance_commands.cpp)
host::CommandResult get_settings(CommandEnv& env);
host::CommandResult save_settings(CommandEnv& env, core::LauncherSettings settings);
host::CommandResult get_update_history(CommandEnv& env);
host::CommandResult get_repair_history(CommandEnv& env);
host::CommandResult get_news(CommandEnv& env);
host::CommandResult clear_download_cache(CommandEnv& env);
host::CommandResult open_logs_folder(CommandEnv& env);
host::CommandResult export_diagnostics(CommandEnv& env);

// --- Account session and backend (account_commands.cpp)
host::CommandResult get_auth_session(CommandEnv& env);
host::CommandResult login_account(CommandEnv& env, std::string login_id, std::string password);
host::CommandResult register_account(CommandEnv& env, std::string login_id, std::string password);
host::CommandResult refresh_auth_session(CommandEnv& env);
host::CommandResult logout_account(CommandEnv& env);
host::CommandResult create_game_ticket(CommandEnv& env, std::string server_id, std::string channel_id);
host::CommandResult get_server_directory(CommandEnv& env);
host::CommandResult get_core_status(CommandEnv& env);

// --- Game launch (launch_commands.cpp)
host::CommandResult launch_game(CommandEnv& env);
host::CommandResult launch_game_with_mode(CommandEnv& env, PlayModeRequest play_mode, std::optional<std::string> server_id,
                                          std::optional<std::string> channel_id);

// --- The launcher's own update (self_update_commands.cpp)
host::CommandResult check_launcher_update(CommandEnv& env);
host::CommandResult install_launcher_update(CommandEnv& env);

}  // namespace zorvek::shell
