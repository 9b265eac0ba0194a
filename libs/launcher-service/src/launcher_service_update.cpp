// The download-and-apply road over the launcher service.
#include <memory>
#include <optional>
#include <utility>

#include "zorvek/service/download_and_apply.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/check_for_updates.hpp"
#include "zorvek/update/update_status_snapshot.hpp"

namespace zorvek::service {

namespace {

constexpr std::string_view kOperation = "download_and_apply_update";

}  // namespace

core::CoreResult<update::LauncherStatusDto> download_and_apply_update(LauncherService& service,
                                                                      const update::UpdateProgressSink& sink,
                                                                      const StatusSink& phases,
                                                                      update::EarlierCancel earlier_cancel) {
    service.log_info(kOperation, "download and apply requested");
    // Cleared once, here: a cancel at any moment from now on, during the check, the download or the apply,
    // ends the command.
    update::forget_earlier_cancels(service.update_service().cancellation(), earlier_cancel);
    // After a failed or cancelled run the stored plan may be stale and no download may start: the launcher
    // is reset and the plan made afresh; so it is wherever the stored plan is not the one the launcher
    // rests on (at start, or after a check that stopped halfway).
    const core::LauncherState rested = service.update_service().state_machine().state();
    if (auto left = service.leave_failure(); !left.ok()) {
        return service.fail_recorded(std::move(left).error());
    }
    // The stored plan is shared, never changed in place: holding it keeps it whatever the engine stores next.
    update::SharedUpdatePlan plan = update::update_status_snapshot(service.update_service()).current_plan;
    if (rested != core::LauncherState::UpdateRequired && rested != core::LauncherState::Ready &&
        rested != core::LauncherState::OfflineReady) {
        plan.reset();
    }
    if (!plan) {
        auto checked = update::check_for_updates_flow(service.update_service());
        if (!checked.ok()) {
            return service.fail_recorded(std::move(checked).error());
        }
        service.last_error().reset();
        plan = std::move(checked).value();
    }
    if (!plan->update_required) {
        return service.status_snapshot();
    }

    // The latest report of this run; the service's last progress changes only once the download succeeded.
    std::optional<core::UpdateProgress> latest;
    const PhaseReports reports(service, phases, &latest);
    auto staged = update::download_update(
        service.update_service(), plan,
        [&](core::UpdateProgress progress) {
            latest = progress;
            if (sink) {
                sink(std::move(progress));
            }
        },
        update::EarlierCancel::Keep);
    if (!staged.ok()) {
        return service.fail_recorded(std::move(staged).error());
    }
    service.last_error().reset();
    // A copy: the phases still to come report this run's last progress too.
    service.last_progress() = latest;

    // A failed apply keeps the download's last progress: the files are still staged for another attempt.
    if (auto applied = update::apply_update(service.update_service(), staged.value()); !applied.ok()) {
        return service.fail_recorded(std::move(applied).error());
    }
    service.last_error().reset();
    service.last_progress().reset();
    service.log_info(kOperation, "download and apply finished");
    return service.status_snapshot();
}

}  // namespace zorvek::service
