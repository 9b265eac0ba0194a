// A stand-in for the launcher in the restart test: it runs the install flow of the launcher's own update
// against the feed named by ZORVEK_LAUNCHER_UPDATER_ENDPOINT, with the key of
// ZORVEK_LAUNCHER_UPDATER_PUBLIC_KEY, and restarts itself the way the launcher does. Built twice, with
// two versions. Every line it prints starts with its version:
//
//     VERSION start ["ARG", ...]    its command line after the program name
//     VERSION status JSON           each status event
//     VERSION progress JSON         each progress event
//     VERSION result JSON | VERSION error TEXT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zorvek/json/writer.hpp"
#include "zorvek/selfupdate/executable_replacement.hpp"
#include "zorvek/selfupdate/restart.hpp"
#include "zorvek/selfupdate/self_update_flows.hpp"

#ifndef ZORVEK_PROBE_VERSION
#error "ZORVEK_PROBE_VERSION names the probe's version"
#endif

namespace {

using namespace zorvek::selfupdate;

void say(const std::string& kind, const std::string& text) {
    std::printf("%s %s %s\n", ZORVEK_PROBE_VERSION, kind.c_str(), text.c_str());
    std::fflush(stdout);
}

class PrintedEvents final : public SelfUpdateEvents {
public:
    void status(const SelfUpdateStatus& status) override { say("status", serialize_self_update_status(status)); }
    void progress(const SelfUpdateProgress& progress) override {
        say("progress", serialize_self_update_progress(progress));
    }
};

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

int main(int argc, char** argv) {
    std::string arguments;
    zorvek::json::Writer writer(arguments, zorvek::json::Layout::Compact);
    writer.begin_array();
    for (int i = 1; i < argc; ++i) {
        writer.string(argv[i]);
    }
    writer.end_array();
    say("start", arguments);

    auto executable = running_executable();
    auto command_line = current_command_line();
    if (!executable.ok() || !command_line.ok()) {
        say("error", executable.ok() ? command_line.error() : executable.error());
        return 2;
    }

    PrintedEvents events;
    SelfUpdateRun run;
    run.launcher_version = ZORVEK_PROBE_VERSION;
    run.sources.development_mode = true;
    run.sources.key_variable = variable(kUpdaterPublicKeyVariable);
    run.sources.endpoint_variable = variable(kUpdaterEndpointVariable);
    run.executable = executable.value();
    run.events = &events;
    // As in the launcher, the new copy starts once this one has finished its work.
    bool restart = false;
    run.restart = [&] { restart = true; };
    auto result = run_launcher_update_install(run);
    if (!result.ok()) {
        say("error", result.error());
        return 0;
    }
    say("result", serialize_self_update_status(result.value()));
    if (restart) {
        auto started = start_executable(executable.value(), command_line.value());
        if (!started.ok()) {
            say("error", started.error());
            return 3;
        }
    }
    return 0;
}
