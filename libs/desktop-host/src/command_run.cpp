/*
 * Runs one command through the dispatcher and hands its reply, then any exit it asked for, to the
 * caller's callbacks. During dispatch, a scope object points a thread-local at a local status. A
 * request_exit on that same thread then records its status there instead of acting, so the exit is
 * posted only after the reply.
 */
#include "zorvek/host/command_run.hpp"

#include <optional>
#include <utility>

#include "zorvek/json/reader.hpp"

namespace zorvek::host {

namespace {

// While a command runs on a thread, where an exit it asks for is kept until its reply has been posted.
thread_local std::optional<int>* exit_after_reply = nullptr;

class ExitAfterReplyScope {
public:
    // Saves the previous pointer and restores it on destruction, so nested scopes on one thread
    // unwind correctly.
    explicit ExitAfterReplyScope(std::optional<int>& status) : previous_(std::exchange(exit_after_reply, &status)) {}
    ExitAfterReplyScope(const ExitAfterReplyScope&) = delete;
    ExitAfterReplyScope& operator=(const ExitAfterReplyScope&) = delete;
    ~ExitAfterReplyScope() { exit_after_reply = previous_; }

private:
    std::optional<int>* previous_;
};

}  // namespace

// Returns false outside a dispatch on this thread, leaving the caller to act on the exit itself;
// inside one, a later status overwrites an earlier one.
bool hold_exit_until_reply(int status) {
    if (exit_after_reply == nullptr) {
        return false;
    }
    *exit_after_reply = status;
    return true;
}

void run_command_then_reply(Dispatcher& dispatcher, std::string_view command, std::string_view args_json,
                            AskOrder asked, AppHandle& app, const std::function<void(CommandReply)>& post_reply,
                            const std::function<void(int)>& post_exit) {
    std::optional<int> exit_status;
    CommandResult result = [&] {
        const ExitAfterReplyScope scope(exit_status);
        return dispatcher.dispatch(command, args_json, asked, app);
    }();
    CommandReply reply{result.ok(), result.ok() ? std::move(result).value() : std::move(result).error()};
    // A successful result must parse as JSON; a result text of abc, for example, becomes a failure
    // naming the command.
    if (reply.ok && !json::parse_document(reply.text).ok()) {
        reply = {false, "command " + std::string(command) + " gave a result that is not JSON"};
    }
    // The reply is posted before the exit, so the page is answered first.
    post_reply(std::move(reply));
    if (exit_status) {
        post_exit(*exit_status);
    }
}

}  // namespace zorvek::host
