#include "zorvek/shell/program_entry.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "zorvek/common/text.hpp"
#include "zorvek/host/desktop_host.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/launcher/packaged_config.hpp"
#include "zorvek/selfupdate/executable_replacement.hpp"
#include "zorvek/selfupdate/restart.hpp"
#include "zorvek/shell/launcher_app_state.hpp"
#include "zorvek/shell/launcher_context.hpp"
#include "zorvek/shell/launcher_dispatcher.hpp"

namespace zorvek::shell {

namespace {

void* run_job(void* job) {
    (*static_cast<const std::function<void()>*>(job))();
    return nullptr;
}

// What a later copy hands to this one: its command line and working folder. The first copy only
// brings its window to the front; it reads neither.
std::string handover_text(const std::vector<std::string>& arguments) {
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    writer.begin_object();
    writer.key("args");
    writer.begin_array();
    for (const std::string& argument : arguments) {
        writer.string(utf8_lossy(argument));
    }
    writer.end_array();
    writer.key("cwd");
    std::vector<char> cwd(4096);
    writer.string(::getcwd(cwd.data(), cwd.size()) != nullptr ? utf8_lossy(cwd.data()) : std::string());
    writer.end_object();
    return text;
}

// Starts the launcher that the self-update installed, with this process's command line. The event loop
// has ended, so the single-instance lock and socket are free for it. A failure is only reported: the
// new launcher is in place and starts next time.
void restart_launcher(const LauncherAppState& state) {
    auto command_line = selfupdate::current_command_line();
    if (!state.self_update_target() || !command_line.ok()) {
        std::fprintf(stderr, "zorvek-launcher: cannot restart after the update: %s\n",
                     command_line.ok() ? "the launcher's file is unknown" : command_line.error().c_str());
        return;
    }
    auto started = selfupdate::start_executable(state.self_update_target()->executable, command_line.value());
    if (!started.ok()) {
        std::fprintf(stderr, "zorvek-launcher: cannot restart after the update: %s\n", started.error().c_str());
    }
}

}  // namespace

zorvek::Result<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) {
        return fail(std::string(std::strerror(error)));
    }
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, &run_job, const_cast<std::function<void()>*>(&job));
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return fail(std::string(std::strerror(error)));
    }
    pthread_join(thread, nullptr);
    return {};
}

zorvek::Result<int, std::string> run(const host::AssetTable& assets, const std::vector<std::string>& arguments) {
    std::optional<host::HostConfig> config;
    bool context_failed = false;
    auto started = run_on_thread_with_stack(kContextThreadStackBytes, [&] {
        try {
            config = launcher::packaged_host_config();
        } catch (...) {
            context_failed = true;
        }
    });
    if (!started.ok()) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
        return kContextFailureStatus;
    }
    if (context_failed || !config) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        return kContextFailureStatus;
    }

    const LauncherEnvironment environment = LauncherEnvironment::from_process();
    host::HostOptions options;
    options.automation = automation_allowed(environment);
    options.handover = handover_text(arguments);

    // One empty state for the life of the window: no service, no session, not busy. The service is built
    // by the first command that needs it.
    LauncherAppState state([] { return build_launcher_context(); });
    // The file the launcher's own update replaces, noted now: once replaced, /proc/self/exe names the
    // old file as deleted.
    if (auto executable = selfupdate::running_executable(); executable.ok()) {
        state.set_self_update_target({std::move(executable).value(), {}});
    }
    LauncherDispatcher dispatcher(state);
    auto status = host::run_desktop_host(*config, assets, dispatcher, options);
    if (status.ok() && state.restart_requested()) {
        restart_launcher(state);
    }
    return status;
}

}  // namespace zorvek::shell
