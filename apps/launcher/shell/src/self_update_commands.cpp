// The launcher's own update: checking the release feed and installing a newer launcher. The dispatcher
// runs both on threads of their own and holds the busy flag around the install.
#include "zorvek/launcher/packaged_config.hpp"
#include "zorvek/selfupdate/self_update_flows.hpp"
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"
#include "zorvek/shell/launcher_context.hpp"

namespace zorvek::shell {

namespace {

// The flows' events, sent to the page; a failed emit changes nothing.
class PageEvents final : public selfupdate::SelfUpdateEvents {
public:
    explicit PageEvents(host::AppHandle& app) : app_(app) {}
    void status(const selfupdate::SelfUpdateStatus& status) override {
        app_.emit(kSelfUpdateStatusEvent, selfupdate::serialize_self_update_status(status));
    }
    void progress(const selfupdate::SelfUpdateProgress& progress) override {
        app_.emit(kSelfUpdateProgressEvent, selfupdate::serialize_self_update_progress(progress));
    }

private:
    host::AppHandle& app_;
};

// One call's run: the environment and the key file read anew, the packaged settings, the file to
// replace; or why there is none.
zorvek::Result<selfupdate::SelfUpdateRun, std::string> self_update_run(CommandEnv& env, PageEvents& events) {
    const LauncherEnvironment environment = LauncherEnvironment::from_process();
    selfupdate::SelfUpdateRun run;
    run.launcher_version = std::string(launcher::kLauncherVersion);
    run.sources.development_mode = launcher_mode(environment) == LauncherMode::Development;
    run.sources.key_variable = environment_variable(selfupdate::kUpdaterPublicKeyVariable);
    run.sources.endpoint_variable = environment_variable(selfupdate::kUpdaterEndpointVariable);
    if (auto root = resolve_repository_root(); root.ok()) {
        run.sources.repository_root = std::move(root).value();
    }
    run.sources.packaged = launcher::packaged_updater_settings();
    // Only the launcher program names its file; a tool that runs the commands without it (zorvek-devtool
    // ipc) must never replace itself.
    const auto& target = env.state.self_update_target();
    if (!target) {
        return fail(std::string("this program has no launcher file to replace"));
    }
    run.executable = target->executable;
    run.sources.limits = target->limits;
    run.events = &events;
    // The new launcher starts once the event loop has ended and released the single-instance hold.
    run.restart = [&env] {
        env.state.request_restart();
        env.app.request_exit(0);
    };
    return run;
}

host::CommandResult answer(const zorvek::Result<selfupdate::SelfUpdateStatus, std::string>& outcome) {
    if (!outcome.ok()) {
        return fail(outcome.error());
    }
    return selfupdate::serialize_self_update_status(outcome.value());
}

}  // namespace

host::CommandResult check_launcher_update(CommandEnv& env) {
    PageEvents events(env.app);
    auto run = self_update_run(env, events);
    if (!run.ok()) {
        events.status(selfupdate::self_update_status(launcher::kLauncherVersion, selfupdate::state::kChecking,
                                                     std::nullopt, selfupdate::message::kChecking));
        events.status(selfupdate::self_update_status(launcher::kLauncherVersion, selfupdate::state::kFailed,
                                                     std::nullopt, selfupdate::message::kFailed));
        return fail(std::string(selfupdate::kCheckFailedPrefix) + run.error());
    }
    return answer(selfupdate::run_launcher_update_check(run.value()));
}

host::CommandResult install_launcher_update(CommandEnv& env) {
    PageEvents events(env.app);
    auto run = self_update_run(env, events);
    if (!run.ok()) {
        return fail(std::string(selfupdate::kCheckFailedPrefix) + run.error());
    }
    return answer(selfupdate::run_launcher_update_install(run.value()));
}

}  // namespace zorvek::shell
