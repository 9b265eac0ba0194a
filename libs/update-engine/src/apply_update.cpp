// apply_update: the staged update installed into the game folder, with backup and rollback.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "game_folder_changes.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/update_history.hpp"
#include "zorvek/update/apply_backup_record.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/clones.hpp"
#include "zorvek/update/fault_points.hpp"
#include "zorvek/update/operation_frame.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupOperation = "apply.backup";
constexpr std::string_view kRemoveOperation = "apply.remove";

void fire_failure(UpdateService& service, core::LauncherEventKind kind, const core::LauncherError& error) {
    (void)service.state_machine().transition(core::LauncherEvent::with_error(kind, clone_launcher_error(error)));
}

// Where the game folder is after the file phase: what the history row counts.
struct FilePhase {
    std::uint64_t copied = 0;
    std::uint64_t removed = 0;
};

// Backs up every existing regular file the update overwrites or deletes, then writes the record of what
// was found; both are on disk before this returns. Each of those files leaves the game folder anyway, so
// its backup is a second name for it where the file system allows, not a copy of its bytes.
core::CoreResult<void> back_up_game_files(const UpdateService& service, const StagedUpdate& staged) {
    const contract::UpdatePlan& plan = *staged.plan;
    ApplyBackupRecord record;
    auto installed = service.database().get_installed_release();
    if (!installed.ok()) {
        return std::move(installed).failure();
    }
    record.installed_before = installed_release_stamp(installed.value());

    core::DurableCopyBatch backups;
    const CancellationWatch cancellation = apply_cancellation(service);
    const auto back_up = [&](const contract::ManagedPath& path, bool note_absence) -> core::CoreResult<void> {
        ZORVEK_TRY(cancellation.check());
        auto game = core::managed_game_path(service.runtime_paths(), path);
        if (!game.ok()) {
            return std::move(game).failure();
        }
        auto kind = detail::game_entry_kind(game.value(), kBackupOperation);
        if (!kind.ok()) {
            return std::move(kind).failure();
        }
        if (kind.value() == detail::EntryKind::RegularFile) {
            auto copied = backups.place(game.value(), staging_backup_path(staged.staging, path.as_str()));
            if (!copied.ok()) {
                return std::move(copied).failure();
            }
            ZORVEK_FAULT_POINT("apply.backup");
        } else if (kind.value() == detail::EntryKind::Absent && note_absence) {
            record.absent_before.push_back(path.as_str());
        }
        return {};
    };
    for (const auto& file : plan.files_to_download) {
        ZORVEK_TRY(back_up(file.path, true));
    }
    for (const auto& path : plan.managed_files_to_remove) {
        ZORVEK_TRY(back_up(path, false));
    }
    ZORVEK_TRY(backups.make_durable());
    return write_apply_backup_record(staged.staging, record);
}

// Puts the staged files over their game files (verified again right before), then deletes the files
// the release no longer has; all of it is on disk before this returns. A staged file enters the game
// folder under a second name where the file system allows (the staging folder lies inside the game
// folder), else as a checked copy; the staged name is never written again, only deleted with the staging.
core::CoreResult<void> change_game_files(const UpdateService& service, const StagedUpdate& staged, FilePhase& phase) {
    const contract::UpdatePlan& plan = *staged.plan;
    std::unordered_set<std::string_view> to_download;
    for (const auto& file : plan.files_to_download) {
        to_download.insert(file.path.as_str());
    }
    core::DurableCopyBatch copies;
    const CancellationWatch cancellation = apply_cancellation(service);
    core::FileHasher hasher = cancellation.hasher();
    if (!to_download.empty()) {
        for (const auto& entry : plan.manifest.payload.files) {
            if (!to_download.contains(entry.path.as_str())) {
                continue;
            }
            ZORVEK_TRY(cancellation.check());
            auto game = core::managed_game_path(service.runtime_paths(), entry.path);
            if (!game.ok()) {
                return std::move(game).failure();
            }
            const fs::path download = staging_download_path(staged.staging, entry.path.as_str());
            ZORVEK_TRY(core::verify_downloaded_file(download, entry.sha256, entry.size_bytes, hasher));
            auto copied = copies.place(download, game.value());
            if (!copied.ok()) {
                return std::move(copied).failure();
            }
            ++phase.copied;
            ZORVEK_FAULT_POINT("apply.copy");
        }
    }
    detail::DeletedEntries deleted;
    for (const auto& path : plan.managed_files_to_remove) {
        ZORVEK_TRY(cancellation.check());
        auto game = core::managed_game_path(service.runtime_paths(), path);
        if (!game.ok()) {
            return std::move(game).failure();
        }
        ZORVEK_TRY(core::remove_file_if_present(game.value()));
        deleted.add(game.value());
        ++phase.removed;
        ZORVEK_FAULT_POINT("apply.remove");
    }
    ZORVEK_TRY(copies.make_durable());
    return deleted.make_durable(kRemoveOperation);
}

// The marker goes right after the install state has committed; the folder is flushed so that its removal
// lasts too.
core::CoreResult<void> remove_apply_marker(const StagingArea& area) {
    ZORVEK_TRY(core::remove_file_if_present(area.apply_started_path));
    return core::sync_directory(area.root, "apply.unmark");
}

core::LauncherError rollback_failed(std::string_view what, const core::LauncherError& apply_error,
                                    const core::LauncherError& rollback_error, std::string_view operation) {
    return core::new_launcher_error_with_detail(core::ErrorKind::Rollback, "Update rollback failed.",
                                                std::string(what) + " (" + apply_error.diagnostic_message +
                                                    ") and rollback failed (" + rollback_error.diagnostic_message +
                                                    ")",
                                                false, operation);
}

enum class FailedPhase { Files, Database };

// The apply's way back after a failure between the marker and the install state commit.
core::LauncherError roll_back(UpdateService& service, const StagedUpdate& staged, const std::string& row_id,
                              core::LauncherError error, FailedPhase phase) {
    fire_failure(service, core::LauncherEventKind::ApplyFailed, error);
    auto restored = restore_backup(service, staged);
    if (auto finished = service.database().finish_update_history(row_id, "failed", &error,
                                                                 staged.plan->total_download_bytes, 0);
        !finished.ok()) {
        return std::move(finished).error();
    }
    if (restored.ok()) {
        // The player stopped it: the game folder is as the apply found it and on disk, so the staging folder
        // goes back to being the finished download, and the next update applies it without fetching its
        // files again. Should that fail, the marker stays and the next start rolls back once more.
        if (error.operation == kApplyCancelOperation) {
            (void)withdraw_apply(staged.staging);
        }
        return error;
    }
    return phase == FailedPhase::Files
               ? rollback_failed("apply failed", error, restored.error(), "apply.rollback")
               : rollback_failed("database write failed", error, restored.error(), "apply.database_rollback");
}

// The whole apply, from its guard to ApplySucceeded.
core::CoreResult<void> run_apply(UpdateService& service, const StagedUpdate& staged) {
    const contract::UpdatePlan& plan = *staged.plan;
    auto guard = service.begin_operation(plan.operation_id, "apply");
    if (!guard.ok()) {
        return std::move(guard).failure();
    }

    // Before anything changes: a refusal leaves the launcher `failed`, not stuck in `verifying`.
    auto verified = [&]() -> core::CoreResult<void> {
        ZORVEK_TRY(service.game_activity_preflight("apply.preflight"));
        return verify_staged_update(service, staged);
    }();
    if (!verified.ok()) {
        fire_failure(service, core::LauncherEventKind::VerificationFailed, verified.error());
        return verified;
    }
    if (auto started = service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::ApplyStarted));
        !started.ok()) {
        return std::move(started).failure();
    }
    ZORVEK_FAULT_POINT("apply.started");

    // A failure from here on leaves the launcher `failed`, whatever else it leaves behind.
    const auto failed = [&](core::LauncherError error) -> core::CoreResult<void> {
        fire_failure(service, core::LauncherEventKind::ApplyFailed, error);
        return fail(std::move(error));
    };
    if (auto marked = mark_apply_started(staged.staging, plan); !marked.ok()) {
        return failed(std::move(marked).error());
    }
    ZORVEK_FAULT_POINT("apply.marked");
    const core::LauncherDatabase database = service.database();
    const core::UpdateHistoryRecord row = core::new_update_history_record("apply", plan.from_version, plan.to_version);
    if (auto inserted = database.insert_update_history(row); !inserted.ok()) {
        // Nothing was changed: without its marker the folder is a finished download again.
        (void)remove_apply_marker(staged.staging);
        return failed(std::move(inserted).error());
    }
    ZORVEK_FAULT_POINT("apply.history");

    FilePhase phase;
    if (auto files = [&]() -> core::CoreResult<void> {
            ZORVEK_TRY(back_up_game_files(service, staged));
            ZORVEK_FAULT_POINT("apply.backed_up");
            return change_game_files(service, staged, phase);
        }();
        !files.ok()) {
        return fail(roll_back(service, staged, row.id, std::move(files).error(), FailedPhase::Files));
    }
    ZORVEK_FAULT_POINT("apply.files_done");
    if (auto written = write_install_state(service, plan); !written.ok()) {
        return fail(roll_back(service, staged, row.id, std::move(written).error(), FailedPhase::Database));
    }
    ZORVEK_FAULT_POINT("apply.committed");

    // The new release is installed: from here on nothing is rolled back.
    if (auto unmarked = remove_apply_marker(staged.staging); !unmarked.ok()) {
        return failed(std::move(unmarked).error());
    }
    ZORVEK_FAULT_POINT("apply.unmarked");
    if (auto finished = database.finish_update_history(row.id, "applied", nullptr, plan.total_download_bytes,
                                                       phase.copied + phase.removed);
        !finished.ok()) {
        return failed(std::move(finished).error());
    }
    ZORVEK_FAULT_POINT("apply.recorded");
    if (auto removed = retire_staging_area(staged.staging); !removed.ok()) {
        return failed(std::move(removed).error());
    }
    ZORVEK_FAULT_POINT("apply.cleaned");
    if (auto succeeded = service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::ApplySucceeded));
        !succeeded.ok()) {
        return std::move(succeeded).failure();
    }
    return {};
}

}  // namespace

CancellationWatch apply_cancellation(const UpdateService& service) {
    return CancellationWatch{service.cancellation(), std::string(kApplyCancelOperation)};
}

core::CoreResult<void> apply_update(UpdateService& service, const StagedUpdate& staged) {
    return run_engine_operation(service, [&] { return run_apply(service, staged); });
}

}  // namespace zorvek::update
