// `zorvek-devtool ipc`: the launcher's real command dispatcher without a window, its service built from
// the environment exactly as the program builds it. Reads lines "COMMAND JSON_ARGS" (the arguments may
// be left out for "{}") from standard input and runs each in order as the page would, waiting for its
// reply; prints every event as "event NAME PAYLOAD" in the order emitted, then "ok RESULT" or
// "err TEXT". A command that asks the program to end prints "exit STATUS" and ends the input. Exit
// status 0 when every reply was ok, 1 otherwise.
#include <iostream>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "command_table.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/shell/launcher_app_state.hpp"
#include "zorvek/shell/launcher_context.hpp"
#include "zorvek/shell/launcher_dispatcher.hpp"

namespace zorvek::devtool {

namespace {

class PrintingApp final : public host::AppHandle {
public:
    explicit PrintingApp(std::ostream& out) : out_(out) {}

    void emit(std::string_view event, std::string_view payload_json) override {
        line("event " + std::string(event) + " " + std::string(payload_json));
    }
    void request_exit(int status) override {
        line("exit " + std::to_string(status));
        const std::lock_guard held(mutex_);
        exit_requested_ = true;
    }
    // Events may come from the threads of the commands that run on their own.
    void line(const std::string& text) {
        const std::lock_guard held(mutex_);
        out_ << text << '\n';
        out_.flush();
    }
    bool exit_requested() {
        const std::lock_guard held(mutex_);
        return exit_requested_;
    }

private:
    std::ostream& out_;
    std::mutex mutex_;
    bool exit_requested_ = false;
};

int run_ipc(const Arguments& args, std::ostream& out) {
    if (!args.empty()) {
        return kExitUsage;
    }
    shell::LauncherAppState state([] { return shell::build_launcher_context(); });
    shell::LauncherDispatcher dispatcher(state);
    PrintingApp app(out);
    bool every_reply_ok = true;
    // The lines are the page's asks, numbered as a window's host numbers them.
    host::AskOrder asks = 0;
    std::string input;
    while (!app.exit_requested() && std::getline(std::cin, input)) {
        if (input.empty()) {
            continue;
        }
        const std::size_t space = input.find(' ');
        const std::string command = input.substr(0, space);
        const std::string args_json = space == std::string::npos ? "{}" : input.substr(space + 1);
        if (auto parsed = json::parse_document(args_json); !parsed.ok()) {
            app.line("err zorvek-devtool: the arguments are not JSON: " + json::format_error(parsed.error()));
            every_reply_ok = false;
            continue;
        }
        host::CommandResult reply = dispatcher.find(command)
                                        ? dispatcher.dispatch(command, args_json, ++asks, app)
                                        : host::CommandResult(fail("Command " + command + " not found"));
        every_reply_ok = every_reply_ok && reply.ok();
        app.line(reply.ok() ? "ok " + reply.value() : "err " + reply.error());
    }
    return every_reply_ok ? kExitOk : kExitRefused;
}

}  // namespace

void add_ipc_commands(CommandTable& table) {
    table.push_back({"ipc", "< lines \"COMMAND JSON_ARGS\"", run_ipc});
}

}  // namespace zorvek::devtool
