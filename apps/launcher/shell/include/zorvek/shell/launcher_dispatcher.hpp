#pragma once

// The IPC command table: the 28 command names (matched byte for byte), where each runs, which take the
// busy flag, and how each one's arguments are taken out of the request. `invoke_handler` runs one
// request; `LauncherDispatcher` is how the desktop host reaches it.
//
// Where commands run: every command on the host's one serial worker, in the order the page sent them,
// except `cancel_current_operation`, which runs at once past that queue (it must not wait behind the
// operation it cancels), and the launcher's own update check and install, which wait on the network on
// threads of their own.

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "zorvek/host/dispatcher.hpp"
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/ipc_arguments.hpp"
#include "zorvek/shell/launcher_app_state.hpp"

namespace zorvek::shell {

// A body with its arguments already taken out of the request.
using BoundBody = std::function<host::CommandResult(CommandEnv&)>;

struct CommandEntry {
    std::string_view name;
    host::CommandMode mode;
    // Takes the busy flag for the whole body, or is refused with the busy text.
    bool busy_guard;
    // Takes the command's arguments in table order; the first that cannot be taken ends the request.
    ArgumentResult<BoundBody> (*bind)(const IpcArguments& arguments);
};

std::span<const CommandEntry> command_table();

// The entry of `name`, or nothing for any other name (case matters: "get_News" is no command).
const CommandEntry* find_command(std::string_view name);

// Runs one request: its arguments, then the busy flag when the command takes it, then the body. A body
// left by an exception answers with the core error text of INTERNAL; the busy flag is cleared on every
// way out. Nothing when `command` is none of the 28 names.
std::optional<host::CommandResult> invoke_handler(LauncherAppState& state, host::AppHandle& app,
                                                  std::string_view command, std::string_view args_json,
                                                  host::AskOrder asked);

class LauncherDispatcher final : public host::Dispatcher {
public:
    explicit LauncherDispatcher(LauncherAppState& state) : state_(state) {}

    std::optional<host::CommandMode> find(std::string_view command) const override;
    host::CommandResult dispatch(std::string_view command, std::string_view args_json, host::AskOrder asked,
                                 host::AppHandle& app) override;

private:
    LauncherAppState& state_;
};

}  // namespace zorvek::shell
