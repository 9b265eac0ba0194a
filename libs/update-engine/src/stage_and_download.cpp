/*
 * Stages an update plan and downloads its files, keeping the launcher state machine and an update
 * history row in step. The function first checks game activity and free disk space. Unless a
 * repair is running, it then moves the state machine to download started. Next it stages the plan,
 * taking over matching downloads from earlier staging areas, and inserts a "download" history row.
 * It downloads the files, marks the download completed and closes the row as "downloaded".
 * Failures after the start pass through one handler that signals FatalError and closes any
 * inserted row as "failed".
 */
#include <optional>
#include <string>
#include <utility>

#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/update_history.hpp"
#include "zorvek/update/clones.hpp"
#include "zorvek/update/download_planned_files.hpp"
#include "zorvek/update/download_update.hpp"
#include "zorvek/update/service_http_client.hpp"
#include "zorvek/update/staging_takeover.hpp"
#include "zorvek/update/update_download.hpp"

namespace zorvek::update {

namespace {

core::LauncherError disk_space_error(std::uint64_t required, std::uint64_t available) {
    return core::new_launcher_error_with_detail(core::ErrorKind::UpdatePlanning, "Not enough disk space for the update.",
                                                "required " + std::to_string(required) + " bytes but only " +
                                                    std::to_string(available) + " bytes are available",
                                                false, "download.disk_space");
}

// A failure to take over earlier downloads fails the staging, even though the new area is already
// written.
core::CoreResult<StagedUpdate> stage_with_takeover(const core::RuntimePaths& paths, SharedUpdatePlan plan) {
    auto staged = stage_update(paths, std::move(plan));
    if (!staged.ok()) {
        return staged;
    }
    ZORVEK_TRY(take_over_earlier_downloads(paths, staged.value()));
    return staged;
}

}  // namespace

core::CoreResult<StagedUpdate> stage_and_download(UpdateService& service, const SharedUpdatePlan& shared_plan,
                                                  const UpdateProgressSink& sink, EarlierCancel earlier_cancel) {
    const contract::UpdatePlan& plan = *shared_plan;
    ZORVEK_TRY(service.game_activity_preflight("download.preflight"));
    auto available = service.config().disk_space->available_bytes(service.runtime_paths().root);
    if (!available.ok()) {
        return std::move(available).failure();
    }
    // Checked before the state machine moves, so a lack of space leaves state and history
    // untouched. For example, 5000000 bytes required with 4000000 available fails with both
    // numbers in the detail.
    if (available.value() < plan.required_disk_bytes) {
        return fail(disk_space_error(plan.required_disk_bytes, available.value()));
    }
    forget_earlier_cancels(service.cancellation(), earlier_cancel);

    // A repair runs this download inside its own state; the machine is then left alone.
    const bool repairing = service.state_machine().state() == core::LauncherState::Repairing;
    if (!repairing) {
        auto started = service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::DownloadStarted));
        if (!started.ok()) {
            return std::move(started).failure();
        }
    }
    const core::LauncherDatabase database = service.database();
    const std::uint64_t files_changed = plan.files_to_download.size();
    std::optional<std::string> row_id;

    // Every way out after DownloadStarted leaves the machine `failed` and the row finished, so neither the
    // launcher state nor the history keeps telling of a download that no longer runs.
    auto failed = [&](core::LauncherError error) -> core::CoreResult<StagedUpdate> {
        // The FatalError transition's result is discarded, so the error returned is the one that
        // caused the failure.
        if (!repairing) {
            (void)service.state_machine().transition(
                core::LauncherEvent::with_error(core::LauncherEventKind::FatalError, clone_launcher_error(error)));
        }
        // Before the row is inserted there is nothing to close. Once it exists, it is closed with
        // zero bytes and the planned file count. An error from closing it is returned instead of
        // the original error.
        if (row_id) {
            if (auto finished = database.finish_update_history(*row_id, "failed", &error, 0, files_changed);
                !finished.ok()) {
                return std::move(finished).failure();
            }
        }
        return fail(std::move(error));
    };

    auto staged = stage_with_takeover(service.runtime_paths(), shared_plan);
    if (!staged.ok()) {
        return failed(std::move(staged).error());
    }
    core::UpdateHistoryRecord record = core::new_update_history_record("download", plan.from_version, plan.to_version);
    if (auto inserted = database.insert_update_history(record); !inserted.ok()) {
        return failed(std::move(inserted).error());
    }
    // Set only after the insert succeeds, so `failed` closes the row only when it exists.
    row_id = record.id;

    auto client = update_http_client(service);
    if (!client.ok()) {
        return failed(std::move(client).error());
    }
    // The cancellation watch is attached under the download cancel operation, so the service's
    // cancellation can stop the transfers.
    client->cancellation = CancellationWatch{service.cancellation(), std::string(kDownloadCancelOperation)};
    auto downloaded = download_planned_files(client.value(), staged.value(), service.cancellation(), sink);
    if (!downloaded.ok()) {
        return failed(std::move(downloaded).error());
    }
    if (!repairing) {
        auto completed =
            service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::DownloadCompleted));
        if (!completed.ok()) {
            return std::move(completed).failure();
        }
    }
    // The row is closed with the plan's total download bytes and the number of files it downloads.
    ZORVEK_TRY(database.finish_update_history(*row_id, "downloaded", nullptr, plan.total_download_bytes, files_changed));
    return staged;
}

}  // namespace zorvek::update
