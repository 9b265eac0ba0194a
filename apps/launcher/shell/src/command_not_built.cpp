/*
 * Answers a command that has no body in this build. It writes a line naming the command to
 * standard error and gives the page a non-retryable Internal error.
 */
#include <cstdio>
#include <string>

#include "zorvek/shell/command_bodies.hpp"

namespace zorvek::shell {

host::CommandResult command_not_built(std::string_view command) {
    // `%.*s` with the view's size prints exactly its bytes, because a string_view need not end in
    // a NUL.
    std::fprintf(stderr, "zorvek-launcher: command %.*s has no body in this build\n", static_cast<int>(command.size()),
                 command.data());
    return fail(core_error_text(core::new_launcher_error(core::ErrorKind::Internal, "Command is not available.",
                                                         "command " + std::string(command) + " has no body in this build",
                                                         false, "application.command")));
}

}  // namespace zorvek::shell
