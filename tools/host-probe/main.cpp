// zorvek-host-probe [--automation] [ARGS...]
//
// Opens the desktop host's window over a test page with the launcher's packaged window and policy, and
// answers a handful of test commands. What the page reports through the "report" command is printed
// to standard output as one line "REPORT <json>", so tests can read what happened inside the page.
// --automation lets WebKitWebDriver drive the window.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zorvek/host/desktop_host.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/launcher/packaged_config.hpp"
#include "zorvek_host_probe_page.hpp"

namespace {

using zorvek::host::AppHandle;
using zorvek::host::CommandMode;
using zorvek::host::CommandResult;

// The number member `name` of a JSON object text, or `fallback`.
std::uint64_t number_member(std::string_view args_json, std::string_view name, std::uint64_t fallback) {
    // A parse failure or a document that is not an object gives the fallback. For example,
    // number_member("{\"ms\":200}", "ms", 1500) returns 200, while "[]" returns 1500.
    auto value = zorvek::json::parse_document(args_json);
    if (!value.ok() || value->kind != zorvek::json::Kind::Object) {
        return fallback;
    }
    // The first member with this name and a number value wins. A member of that name holding
    // another kind is skipped. The number's text is converted with std::stoull.
    for (const auto& member : value->members) {
        if (member.key == name && member.value.kind == zorvek::json::Kind::Number) {
            return std::stoull(member.value.text);
        }
    }
    return fallback;
}

class ProbeDispatcher final : public zorvek::host::Dispatcher {
public:
    // Decides how the host runs each command. echo, emit_then_reply, slow and fail are Serial;
    // report, ping and exit are Immediate; own_thread_echo is OwnThread. Any other name gets no
    // mode.
    std::optional<CommandMode> find(std::string_view command) const override {
        if (command == "echo" || command == "emit_then_reply" || command == "slow" || command == "fail") {
            return CommandMode::Serial;
        }
        if (command == "report" || command == "ping" || command == "exit") {
            return CommandMode::Immediate;
        }
        if (command == "own_thread_echo") {
            return CommandMode::OwnThread;
        }
        return std::nullopt;
    }

    // Every reply is JSON text. The two echo commands return the argument text as received, and
    // the others return a fixed JSON string or null.
    CommandResult dispatch(std::string_view command, std::string_view args_json, zorvek::host::AskOrder,
                           AppHandle& app) override {
        if (command == "echo" || command == "own_thread_echo") {
            return std::string(args_json);
        }
        if (command == "emit_then_reply") {
            // The event is emitted before the reply is returned.
            app.emit("probe://ping", args_json);
            return std::string("\"replied\"");
        }
        if (command == "slow") {
            // Sleeps for the "ms" member, or 1500 ms when it is absent, blocking the calling
            // thread. For example, {"ms":200} waits 200 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(number_member(args_json, "ms", 1500)));
            return std::string("\"slow done\"");
        }
        if (command == "fail") {
            return zorvek::fail(std::string("Falhou de propósito"));
        }
        if (command == "report") {
            // The args text is printed with an explicit length because a string_view need not end
            // in a null character. The flush makes the line visible at once to a process reading
            // standard output.
            std::printf("REPORT %.*s\n", static_cast<int>(args_json.size()), args_json.data());
            std::fflush(stdout);
            return std::string("null");
        }
        if (command == "ping") {
            return std::string("\"pong\"");
        }
        if (command == "exit") {
            // The status comes from the "status" member, 0 when it is absent, narrowed to int.
            app.request_exit(static_cast<int>(number_member(args_json, "status", 0)));
            return std::string("null");
        }
        // Reached by any name other than the eight handled above.
        return zorvek::fail("Command " + std::string(command) + " not found");
    }
};

// Builds {"args":[...],"cwd":"..."} from every argument after the program name, with --automation
// included, plus the working folder. If getcwd fails, for example for a path longer than the
// 4096-byte buffer, cwd is written as an empty string.
std::string handover_text(int argc, char** argv) {
    std::string text;
    zorvek::json::Writer writer(text, zorvek::json::Layout::Compact);
    writer.begin_object();
    writer.key("args");
    writer.begin_array();
    for (int i = 1; i < argc; ++i) {
        writer.string(argv[i]);
    }
    writer.end_array();
    writer.key("cwd");
    std::vector<char> cwd(4096);
    writer.string(::getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : "");
    writer.end_object();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    zorvek::host::HostOptions options;
    for (int i = 1; i < argc; ++i) {
        // --automation is only detected, not removed, so it still appears in the handover args.
        if (std::string_view(argv[i]) == "--automation") {
            options.automation = true;
        }
    }
    options.handover = handover_text(argc, argv);
    const zorvek::host::HostConfig config = zorvek::launcher::packaged_host_config();
    ProbeDispatcher dispatcher;
    auto status = zorvek::host::run_desktop_host(config, zorvek::embedded::host_probe_page(), dispatcher, options);
    // Only a failure to start is reported here. Otherwise the value run_desktop_host returns
    // becomes the process exit code.
    if (!status.ok()) {
        std::fprintf(stderr, "zorvek-host-probe failed to start: %s\n", status.error().c_str());
        return 1;
    }
    return *status;
}
