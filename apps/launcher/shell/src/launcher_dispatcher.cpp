/*
 * Maps command names from the page to handlers and runs them. Each entry in a fixed table gives a
 * command's name, how the host schedules it, and whether it takes the shared busy flag. It also
 * gives a bind function that reads the JSON arguments into a BoundBody closure. invoke_handler
 * looks the command up, binds its arguments, takes the busy guard when the entry asks for it, and
 * runs the body, turning any exception into an ordinary failure answer. LauncherDispatcher::find
 * gives the host a command's mode, and dispatch runs it.
 */
#include "zorvek/shell/launcher_dispatcher.hpp"

#include <array>
#include <exception>
#include <string>
#include <utility>

namespace zorvek::shell {

namespace {

using host::CommandMode;

// The argument JSON is never read for these commands, so any fields sent with them are ignored.
template <host::CommandResult (*Body)(CommandEnv&)>
ArgumentResult<BoundBody> without_arguments(const IpcArguments&) {
    return BoundBody(Body);
}

// loginId is checked before password, so when both are missing the failure names loginId. Both
// values are moved into the closure, so the body no longer needs the arguments object.
template <host::CommandResult (*Body)(CommandEnv&, std::string, std::string)>
ArgumentResult<BoundBody> with_credentials(const IpcArguments& arguments) {
    auto login_id = arguments.required_text("loginId");
    if (!login_id.ok()) {
        return std::move(login_id).failure();
    }
    auto password = arguments.required_text("password");
    if (!password.ok()) {
        return std::move(password).failure();
    }
    return BoundBody([login_id = std::move(login_id).value(), password = std::move(password).value()](CommandEnv& env) {
        return Body(env, login_id, password);
    });
}

ArgumentResult<BoundBody> bind_save_settings(const IpcArguments& arguments) {
    auto settings = arguments.settings("settings");
    if (!settings.ok()) {
        return std::move(settings).failure();
    }
    return BoundBody([settings = std::move(settings).value()](CommandEnv& env) { return save_settings(env, settings); });
}

ArgumentResult<BoundBody> bind_create_game_ticket(const IpcArguments& arguments) {
    auto server_id = arguments.required_text("serverId");
    if (!server_id.ok()) {
        return std::move(server_id).failure();
    }
    auto channel_id = arguments.required_text("channelId");
    if (!channel_id.ok()) {
        return std::move(channel_id).failure();
    }
    return BoundBody([server_id = std::move(server_id).value(), channel_id = std::move(channel_id).value()](
                         CommandEnv& env) { return create_game_ticket(env, server_id, channel_id); });
}

// Only playMode is required here. serverId and channelId may be absent, and launch_game_with_mode
// rejects their absence itself unless the mode is OfflineReady.
ArgumentResult<BoundBody> bind_launch_game_with_mode(const IpcArguments& arguments) {
    auto play_mode = arguments.play_mode("playMode");
    if (!play_mode.ok()) {
        return std::move(play_mode).failure();
    }
    auto server_id = arguments.optional_text("serverId");
    if (!server_id.ok()) {
        return std::move(server_id).failure();
    }
    auto channel_id = arguments.optional_text("channelId");
    if (!channel_id.ok()) {
        return std::move(channel_id).failure();
    }
    return BoundBody([play_mode = play_mode.value(), server_id = std::move(server_id).value(),
                      channel_id = std::move(channel_id).value()](CommandEnv& env) {
        return launch_game_with_mode(env, play_mode, server_id, channel_id);
    });
}

// The third field marks the commands that take the busy guard: initialization, update checks and
// installs, repair, retry, cache clearing, both launches and the launcher install. Only one of
// these runs at a time. cancel_current_operation is the only Immediate entry and takes no guard.
// The two launcher-update commands run on their own thread.
constexpr std::array<CommandEntry, 28> kCommands{{
    {"get_app_info", CommandMode::Serial, false, without_arguments<get_app_info>},
    {"initialize_launcher", CommandMode::Serial, true, without_arguments<initialize_launcher>},
    {"get_launcher_status", CommandMode::Serial, false, without_arguments<get_launcher_status>},
    {"check_for_updates", CommandMode::Serial, true, without_arguments<check_for_updates>},
    {"download_and_apply_update", CommandMode::Serial, true, without_arguments<download_and_apply_update>},
    {"repair_installation", CommandMode::Serial, true, without_arguments<repair_installation>},
    {"cancel_current_operation", CommandMode::Immediate, false, without_arguments<cancel_current_operation>},
    {"retry_last_operation", CommandMode::Serial, true, without_arguments<retry_last_operation>},
    {"get_settings", CommandMode::Serial, false, without_arguments<get_settings>},
    {"save_settings", CommandMode::Serial, false, bind_save_settings},
    {"get_update_history", CommandMode::Serial, false, without_arguments<get_update_history>},
    {"get_repair_history", CommandMode::Serial, false, without_arguments<get_repair_history>},
    {"get_news", CommandMode::Serial, false, without_arguments<get_news>},
    {"clear_download_cache", CommandMode::Serial, true, without_arguments<clear_download_cache>},
    {"open_logs_folder", CommandMode::Serial, false, without_arguments<open_logs_folder>},
    {"export_diagnostics", CommandMode::Serial, false, without_arguments<export_diagnostics>},
    {"get_auth_session", CommandMode::Serial, false, without_arguments<get_auth_session>},
    {"login_account", CommandMode::Serial, false, with_credentials<login_account>},
    {"register_account", CommandMode::Serial, false, with_credentials<register_account>},
    {"refresh_auth_session", CommandMode::Serial, false, without_arguments<refresh_auth_session>},
    {"logout_account", CommandMode::Serial, false, without_arguments<logout_account>},
    {"create_game_ticket", CommandMode::Serial, false, bind_create_game_ticket},
    {"get_server_directory", CommandMode::Serial, false, without_arguments<get_server_directory>},
    {"get_core_status", CommandMode::Serial, false, without_arguments<get_core_status>},
    {"launch_game", CommandMode::Serial, true, without_arguments<launch_game>},
    {"launch_game_with_mode", CommandMode::Serial, true, bind_launch_game_with_mode},
    {"check_launcher_update", CommandMode::OwnThread, false, without_arguments<check_launcher_update>},
    {"install_launcher_update", CommandMode::OwnThread, true, without_arguments<install_launcher_update>},
}};

// Answered through core_error_text like other core failures, under the operation
// application.command, with the command name and exception text kept in the error.
host::CommandResult unexpected_failure(std::string_view command, std::string_view what) {
    return fail(core_error_text(core::new_launcher_error(
        core::ErrorKind::Internal, "The command failed unexpectedly.",
        "command " + std::string(command) + " ended by an unexpected failure: " + std::string(what), false,
        "application.command")));
}

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

// Linear search over the table; the first entry with a matching name wins.
const CommandEntry* find_command(std::string_view name) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::optional<host::CommandResult> invoke_handler(LauncherAppState& state, host::AppHandle& app,
                                                  std::string_view command, std::string_view args_json,
                                                  host::AskOrder asked) {
    // nullopt only for an unknown name, which dispatch turns into a not-found answer; every known
    // command yields a result.
    const CommandEntry* entry = find_command(command);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // Nothing may leave for the host by an exception: an unexpected failure is answered like any other,
    // after the guards have been released (a service lock held during it stays poisoned).
    try {
        // Arguments are bound before the busy guard is tried, so a malformed request gets its
        // argument error even while another operation runs, and it never takes the flag.
        auto body = entry->bind(IpcArguments(command, args_json));
        if (!body.ok()) {
            return host::CommandResult(fail(std::move(body).error()));
        }
        // The guard lives to the end of the try block, so the flag stays set for the whole body
        // and is cleared on every way out, including an exception.
        const std::optional<BusyGuard> busy =
            entry->busy_guard ? BusyGuard::try_acquire(state.operation_in_progress()) : std::nullopt;
        if (entry->busy_guard && !busy) {
            return host::CommandResult(fail(std::string(kBusyText)));
        }
        CommandEnv env{state, app, asked};
        return body.value()(env);
    } catch (const std::exception& error) {
        return unexpected_failure(command, error.what());
    } catch (...) {
        return unexpected_failure(command, "unknown exception");
    }
}

std::optional<host::CommandMode> LauncherDispatcher::find(std::string_view command) const {
    const CommandEntry* entry = find_command(command);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->mode;
}

host::CommandResult LauncherDispatcher::dispatch(std::string_view command, std::string_view args_json,
                                                 host::AskOrder asked, host::AppHandle& app) {
    auto result = invoke_handler(state_, app, command, args_json, asked);
    if (!result) {
        return fail("Command " + std::string(command) + " not found");
    }
    return std::move(*result);
}

}  // namespace zorvek::shell
