#include "zorvek/update/resume_interrupted_staging.hpp"

#include <sys/stat.h>

#include <utility>

#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/update/apply_backup_record.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/fault_points.hpp"

namespace zorvek::update {

namespace {

bool is_regular_file_entry(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

core::CoreResult<StagingResumeAction> staging_resume_action(const UpdateService& service, const StagingArea& area) {
    if (!read_staged_plan(area).ok()) {
        return StagingResumeAction::RemoveUnreadable;
    }
    auto record = read_apply_backup_record(area);
    if (!record.ok()) {
        return std::move(record).failure();
    }
    const bool marked = is_regular_file_entry(area.apply_started_path);
    if (!record.value()) {
        return marked ? StagingResumeAction::DropMarker : StagingResumeAction::KeepDownload;
    }
    // The install state commit writes a new installed release row (a new updated_at_utc, at least): a
    // release that is no longer the one the apply found means the apply is complete, even when the crash
    // came before its marker was removed.
    auto installed = service.database().get_installed_release();
    if (!installed.ok()) {
        return std::move(installed).failure();
    }
    if (installed_release_stamp(installed.value()) != record.value()->installed_before) {
        return StagingResumeAction::RemoveCommittedApply;
    }
    return StagingResumeAction::RollBackApply;
}

core::CoreResult<void> resume_interrupted_staging(const UpdateService& service) {
    auto areas = list_staging_areas(service.runtime_paths());
    if (!areas.ok()) {
        return std::move(areas).failure();
    }
    for (const StagingArea& area : areas.value()) {
        auto action = staging_resume_action(service, area);
        if (!action.ok()) {
            return std::move(action).failure();
        }
        switch (action.value()) {
            case StagingResumeAction::RemoveUnreadable:
                ZORVEK_TRY(remove_staging_area(area.root));
                break;
            case StagingResumeAction::RemoveCommittedApply: {
                // The apply installed its release and ended before it finished its history row: the row
                // says so, with the counts the apply would have written, before its folder goes.
                auto plan = read_staged_plan(area);
                if (!plan.ok()) {
                    return std::move(plan).failure();
                }
                ZORVEK_TRY(service.database().finish_committed_applies(core::AppliedCounts{
                    plan->total_download_bytes, plan->files_to_download.size() + plan->managed_files_to_remove.size()}));
                ZORVEK_TRY(retire_staging_area(area));
                break;
            }
            case StagingResumeAction::RollBackApply: {
                auto plan = read_staged_plan(area);
                if (!plan.ok()) {
                    return std::move(plan).failure();
                }
                ZORVEK_TRY(restore_backup(service, StagedUpdate{area, std::make_shared<const contract::UpdatePlan>(std::move(plan).value())}));
                ZORVEK_FAULT_POINT("resume.restored");
                ZORVEK_TRY(retire_staging_area(area));
                break;
            }
            case StagingResumeAction::DropMarker:
                // Backups an apply took before its record are of no use: nothing was changed.
                ZORVEK_TRY(withdraw_apply(area));
                break;
            case StagingResumeAction::KeepDownload:
                break;
        }
    }
    return {};
}

}  // namespace zorvek::update
