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
        app.emit(kOperationFailedEvent, result_json(core::to_error_dto(outcome.error())));
        return fail(core_error_text(outcome.error()));
    }
    const std::string status = result_json(outcome->status);
    app.emit(kStatusChangedEvent, status);
    if (announce_ready && outcome->status.play_enabled) {
        app.emit(kReadyToPlayEvent, status);
    }
    return result_json(outcome.value());
}

// Downloads and installs the stored plan (or the plan of a fresh check when none is stored), handing
// every progress report to `emit_update_progress` as it comes. A plan stays the stored one after it was
// installed, so that the status keeps reporting its version; it is never installed a second time: asked
// again, the command answers with the status.
core::CoreResult<update::LauncherStatusDto> download_and_apply_once(service::LauncherService& service,
                                                                    const update::UpdateProgressSink& emit_update_progress) {
    const auto& stored = service.update_service().current_plan();
    if (stored && stored->operation_id == service.applied_plan_id()) {
        service.log_info("download_and_apply_update", "download and apply requested");
        return service.status_snapshot();
    }
    auto outcome = service::download_and_apply_update(service, emit_update_progress);
    const auto& installed = service.update_service().current_plan();
    if (outcome.ok() && installed && installed->update_required) {
        service.applied_plan_id() = installed->operation_id;
    }
    return outcome;
}

}  // namespace

host::CommandResult publish_status_result(host::AppHandle& app, core::CoreResult<update::LauncherStatusDto> outcome) {
    if (!outcome.ok()) {
        app.emit(kOperationFailedEvent, result_json(core::to_error_dto(outcome.error())));
        return fail(core_error_text(outcome.error()));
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
    auto outcome = env.state.with_service([](service::LauncherService& service) {
        return service.check_for_updates();
    });
    return publish_check_result(env.app, std::move(outcome), true);
}

// Progress reaches the page while the download runs (the service lock held); the outcome is published
// once the lock is released.
host::CommandResult download_and_apply_update(CommandEnv& env) {
    const update::UpdateProgressSink emit_update_progress = [&app = env.app](core::UpdateProgress progress) {
        app.emit(kUpdateProgressEvent, result_json(progress));
    };
    auto outcome = env.state.with_service([&emit_update_progress](service::LauncherService& service) {
        return download_and_apply_once(service, emit_update_progress);
    });
    return publish_status_result(env.app, std::move(outcome));
}

host::CommandResult repair_installation(CommandEnv& env) {
    auto outcome = env.state.with_service([](service::LauncherService& service) {
        return service.repair_installation();
    });
    return publish_status_result(env.app, std::move(outcome));
}

// Runs past the serial worker's queue: the flag of the running download is set at once, without the
// service lock that the download holds; the status is then read under the lock, once the cancelled
// operation has let go of it, and published.
host::CommandResult cancel_current_operation(CommandEnv& env) {
    env.state.cancel_running_operation();
    auto outcome = env.state.with_service([](service::LauncherService& service) {
        return service.cancel_current_operation();
    });
    return publish_status_result(env.app, std::move(outcome));
}

host::CommandResult retry_last_operation(CommandEnv& env) {
    auto outcome = env.state.with_service([](service::LauncherService& service) {
        return service.retry_last_operation();
    });
    return publish_check_result(env.app, std::move(outcome), false);
}

}  // namespace zorvek::shell
