#pragma once

// One page command run on a command thread, and the order of what it leaves for the main loop: its reply
// first, then the end of the program when the command asked for it. A command that starts the game and
// closes the launcher asks to exit before it has answered; that exit is held back until the reply has
// been posted, so the page gets its answer before the loop ends.

#include <functional>
#include <string>
#include <string_view>

#include "zorvek/host/dispatcher.hpp"

namespace zorvek::host {

// For the host's request_exit: true when the calling thread is running a command (its exit is then
// carried out after its reply), false otherwise (the caller carries the exit out itself).
bool hold_exit_until_reply(int status);

struct CommandReply {
    bool ok = false;
    // The result's JSON text, or the error text.
    std::string text;
};

// Runs `command` through `dispatcher` on the calling thread, then hands its reply to `post_reply` (a
// result that is not JSON becomes the failure "command NAME gave a result that is not JSON"), then, when
// the command asked to exit while it ran, the status it asked for to `post_exit`.
void run_command_then_reply(Dispatcher& dispatcher, std::string_view command, std::string_view args_json,
                            AskOrder asked, AppHandle& app, const std::function<void(CommandReply)>& post_reply,
                            const std::function<void(int)>& post_exit);

}  // namespace zorvek::host
