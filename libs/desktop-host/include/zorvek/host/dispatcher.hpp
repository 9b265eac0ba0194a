#pragma once

// The interface between the host and the program's commands. The program (the launcher's shell)
// implements Dispatcher; the host hands it every launcher command the page sends, on a thread chosen by
// the command's mode, and gives it an AppHandle to emit events and end the program from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::host {

enum class CommandMode {
    // On the one command worker, one at a time, in the order the page sent them.
    Serial,
    // At once, past the worker's queue (for instance a cancel while a long command runs). Immediate
    // commands run one at a time on a lane of their own, so they must be quick.
    Immediate,
    // On a thread of its own, alongside everything else (commands that wait long on the network).
    OwnThread,
};

// Where a command stands among everything the page asked for: the host numbers the page's invokes on the
// main thread as they arrive, 1, 2, 3 ..., so one asked later always has the larger number, whichever
// lane it then waits on or however long it waits.
using AskOrder = std::uint64_t;

// A command's JSON result text, or its error text (which the page receives as a plain string).
using CommandResult = zorvek::Result<std::string, std::string>;

class AppHandle {
public:
    // Sends `payload_json` (one JSON value) to every page listener of `event`. Any thread. Events reach
    // the page in the order they were emitted, and before the reply of a command that emitted them
    // before returning. An event nobody listens to is dropped.
    virtual void emit(std::string_view event, std::string_view payload_json) = 0;
    // Ends the event loop; the host then returns `status`. Any thread. Asked by a command while it runs
    // (on the command's own thread), the exit comes after that command's reply has been handed to the page.
    virtual void request_exit(int status) = 0;

protected:
    ~AppHandle() = default;
};

class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    // How `command` runs, or nothing when the dispatcher does not know the name; the host then rejects
    // the invoke with "Command NAME not found". Called on the main thread; must not block.
    virtual std::optional<CommandMode> find(std::string_view command) const = 0;

    // Runs a command that `find` knows, with the page's argument object as JSON text and the place the page
    // asked for it in. Called on the thread of the command's mode.
    virtual CommandResult dispatch(std::string_view command, std::string_view args_json, AskOrder asked,
                                   AppHandle& app) = 0;
};

}  // namespace zorvek::host
