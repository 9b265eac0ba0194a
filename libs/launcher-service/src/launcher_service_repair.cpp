// The repair of the launcher service.
#include "zorvek/service/launcher_service.hpp"

#include <utility>

#include "zorvek/update/check_for_updates.hpp"
#include "zorvek/update/repair_game.hpp"

namespace zorvek::service {

core::CoreResult<update::LauncherStatusDto> LauncherService::repair_installation(const StatusSink& phases,
                                                                             update::EarlierCancel earlier_cancel) {
    log_info("repair_installation", "repair requested");
    // A cancel from before this repair is forgotten; one from now on ends it, whichever step it meets
    // (the check that may come first included).
    update::forget_earlier_cancels(update_service_.cancellation(), earlier_cancel);
    auto& machine = update_service_.state_machine();
    // `failed` takes a repair as it is: a broken release pointer fails every check, while the repair,
    // which reads the installed version's own manifest, still puts the files right. `blocked` does not,
    // so it is reset, and the check below finds out whether the server is back.
    if (machine.state() == core::LauncherState::Blocked) {
        if (auto left = leave_failure(); !left.ok()) {
            return fail_recorded(std::move(left).error());
        }
    }
    // The engine starts a repair only where the launcher knows the state of the installation; at start
    // (or after a reset) that takes the check the launcher makes anyway. A check that leaves the launcher
    // `failed` does not stop the repair, for the reason above.
    if (machine.state() == core::LauncherState::Idle || machine.state() == core::LauncherState::Checking) {
        if (auto checked = update::check_for_updates_flow(update_service_);
            !checked.ok() && machine.state() != core::LauncherState::Failed) {
            return fail_recorded(std::move(checked).error());
        }
    }
    const PhaseReports reports(*this, phases);
    if (auto repaired = update::repair_game(update_service_); !repaired.ok()) {
        return fail_recorded(std::move(repaired).error());
    }
    last_error_.reset();
    log_info("repair_installation", "repair finished");
    return status_snapshot();
}

}  // namespace zorvek::service
