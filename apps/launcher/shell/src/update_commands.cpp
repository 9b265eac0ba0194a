// The update and repair commands, and the publisher of their outcomes.
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"

namespace zorvek::shell {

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

host::CommandResult initialize_launcher(CommandEnv&) { return command_not_built("initialize_launcher"); }

host::CommandResult get_launcher_status(CommandEnv&) { return command_not_built("get_launcher_status"); }

host::CommandResult check_for_updates(CommandEnv&) { return command_not_built("check_for_updates"); }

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

host::CommandResult retry_last_operation(CommandEnv&) { return command_not_built("retry_last_operation"); }

}  // namespace zorvek::shell
