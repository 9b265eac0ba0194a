// The update and repair commands, and the publisher of their outcomes.
#include "zorvek/service/download_and_apply.hpp"
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"

namespace zorvek::shell {

namespace {

// The answer of an update check (the check itself or its retry): "launcher://status-changed" with the
// status it left, then "launcher://ready-to-play" with the same record when play is enabled and the
// command announces it; a failure is emitted as "launcher://operation-failed" and answered with its
// core error text.
host::CommandResult publish_check_result(host::AppHandle& app, core::CoreResult<update::UpdateCheckResultDto> outcome,
                                         bool announce_ready) {
    if (!outcome.ok()) {
        const core::LauncherErrorDto record = failure_record(outcome.error());
        app.emit(kOperationFailedEvent, result_json(record));
        return fail(failure_text(record));
    }
    const std::string status = result_json(outcome->status);
    app.emit(kStatusChangedEvent, status);
    if (announce_ready && outcome->status.play_enabled) {
        app.emit(kReadyToPlayEvent, status);
    }
    return result_json(outcome.value());
}

// Downloads and installs the stored plan (or the plan of a fresh check when none is stored), handing
// every progress report to `emit_update_progress` and each phase's status to `emit_phase` as they come.
// A launcher that is ready to play has nothing to download, whatever plan it still holds: a plan stays
// the stored one after it was installed (the status keeps reporting its version), and a repair may have
// put right the files of a plan for the installed release. Asked then, the command answers with the
// status; a new check brings a new plan.
core::CoreResult<update::LauncherStatusDto> download_and_apply_once(service::LauncherService& service,
                                                                    const update::UpdateProgressSink& emit_update_progress,
                                                                    const service::StatusSink& emit_phase,
                                                                    update::EarlierCancel earlier_cancel) {
    const core::LauncherState state = service.update_service().state_machine().state();
    const bool playable = state == core::LauncherState::Ready || state == core::LauncherState::OfflineReady;
    if (service.update_service().current_plan() && playable) {
        service.log_info("download_and_apply_update", "download and apply requested");
        return service.status_snapshot();
    }
    return service::download_and_apply_update(service, emit_update_progress, emit_phase, earlier_cancel);
}

// Runs `work` on the service (see LauncherAppState::with_service) as an operation that a cancel reaches from
// the moment the page asked for it: the cancels the page asked for before are forgotten, one asked for
// since stands, even when it came while the command still waited behind another. `work` gets the
// EarlierCancel to hand the service, which must leave the flag as it was set here.
template <class Work>
auto with_cancellable_service(CommandEnv& env, Work&& work) {
    return env.state.with_service([&](service::LauncherService& service) {
        env.state.watch_cancels_from(env.asked, service.cancellation_handle());
        return work(service, update::EarlierCancel::Keep);
    });
}

// "launcher://status-changed" with each status the engine reports while it works.
service::StatusSink status_changed_emitter(host::AppHandle& app) {
    return [&app](const update::LauncherStatusDto& status) { app.emit(kStatusChangedEvent, result_json(status)); };
}

}  // namespace

host::CommandResult publish_status_result(host::AppHandle& app, core::CoreResult<update::LauncherStatusDto> outcome) {
    if (!outcome.ok()) {
        const core::LauncherErrorDto record = failure_record(outcome.error());
        app.emit(kOperationFailedEvent, result_json(record));
        return fail(failure_text(record));
    }
    const std::string status = result_json(outcome.value());
    app.emit(kStatusChangedEvent, status);
    if (outcome->play_enabled) {
        app.emit(kReadyToPlayEvent, status);
    }
    return status;
}

host::CommandResult initialize_launcher(CommandEnv& env) {
    auto outcome = env.state.with_service([](service::LauncherService& service) {
        return service.initialize_launcher();
    });
    return publish_status_result(env.app, std::move(outcome));
}

host::CommandResult get_launcher_status(CommandEnv& env) {
    auto outcome = env.state.with_service([](service::LauncherService& service) {
        return service.get_launcher_status();
    });
    if (!outcome.ok()) {
        return fail(core_error_text(outcome.error()));
    }
    return result_json(outcome.value());
}

host::CommandResult check_for_updates(CommandEnv& env) {
    auto outcome = with_cancellable_service(env, [](service::LauncherService& service, update::EarlierCancel earlier) {
        return service.check_for_updates(earlier);
    });
    return publish_check_result(env.app, std::move(outcome), true);
}

// Progress and each phase's status (downloading, verifying, applying) reach the page while the update
// runs (the service lock held); the outcome is published once the lock is released.
host::CommandResult download_and_apply_update(CommandEnv& env) {
    const update::UpdateProgressSink emit_update_progress = [&app = env.app](core::UpdateProgress progress) {
        app.emit(kUpdateProgressEvent, result_json(progress));
    };
    auto outcome = with_cancellable_service(env, [&](service::LauncherService& service, update::EarlierCancel earlier) {
        return download_and_apply_once(service, emit_update_progress, status_changed_emitter(env.app), earlier);
    });
    return publish_status_result(env.app, std::move(outcome));
}

// The status "repairing" reaches the page as the repair starts; the outcome once the lock is released.
host::CommandResult repair_installation(CommandEnv& env) {
    auto outcome = with_cancellable_service(env, [&app = env.app](service::LauncherService& service,
                                                                  update::EarlierCancel earlier) {
        return service.repair_installation(status_changed_emitter(app), earlier);
    });
    return publish_status_result(env.app, std::move(outcome));
}

// Runs past the serial worker's queue: the flag of the running download is set at once, without the
// service lock that the download holds; the status is then read under the lock, once the cancelled
// operation has let go of it, and published.
host::CommandResult cancel_current_operation(CommandEnv& env) {
    env.state.cancel_running_operation(env.asked);
    auto outcome = env.state.with_service([](service::LauncherService& service) {
        return service.cancel_current_operation();
    });
    return publish_status_result(env.app, std::move(outcome));
}

host::CommandResult retry_last_operation(CommandEnv& env) {
    auto outcome = with_cancellable_service(env, [](service::LauncherService& service, update::EarlierCancel earlier) {
        return service.retry_last_operation(earlier);
    });
    return publish_check_result(env.app, std::move(outcome), false);
}

}  // namespace zorvek::shell
