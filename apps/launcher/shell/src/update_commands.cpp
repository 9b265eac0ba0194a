// The update and repair commands, and the publisher of their outcomes.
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

host::CommandResult download_and_apply_update(CommandEnv&) { return command_not_built("download_and_apply_update"); }

host::CommandResult repair_installation(CommandEnv&) { return command_not_built("repair_installation"); }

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
