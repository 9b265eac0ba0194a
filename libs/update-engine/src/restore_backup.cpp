// restore_backup: the game folder put back from an apply's backups, in this process after a failed apply
// or at the next start after a crash.
#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include "game_folder_changes.hpp"
#include "zorvek/update/apply_backup_record.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/fault_points.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

// Operation name passed to the entry-kind check and to the final durability step, so errors raised
// during the restore carry it.
constexpr std::string_view kOperation = "apply.restore";

// Deletes the temporary files that a copy interrupted by a crash left in `folder`.
core::CoreResult<void> remove_stray_copies(const fs::path& folder, detail::DeletedEntries& deleted) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return {};  // a folder that is not there holds no stray copy
    }
    // An error while advancing ends the scan without failing the restore; removals made before it
    // stay recorded in `deleted`.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) {
            break;
        }
        const std::string name = entries->path().filename().native();
        // Only names that start with the copy temporary prefix are removed, and each is recorded
        // so that its folder change is made durable at the end.
        if (name.starts_with(core::kCopyTemporaryPrefix)) {
            ZORVEK_TRY(core::remove_file_if_present(entries->path()));
            deleted.add(entries->path());
        }
    }
    return {};
}

}  // namespace

// Puts back the game files named by the staged plan from the area's backup folder, then sweeps
// stray temporary copies and makes the copies and the deletions durable.
core::CoreResult<void> restore_backup(const UpdateService& service, const StagedUpdate& staged) {
    auto record = read_apply_backup_record(staged.staging);
    if (!record.ok()) {
        return std::move(record).failure();
    }
    // A readable but absent record means the apply never reached its backup stage, so nothing in
    // the game folder needs putting back.
    if (!record.value()) {
        return {};
    }
    const std::set<std::string> absent_before(record.value()->absent_before.begin(),
                                              record.value()->absent_before.end());
    core::DurableCopyBatch copies;
    detail::DeletedEntries deleted;
    std::set<fs::path> folders;

    // If the backup holds a regular file, it is copied over the game file. Otherwise, when
    // `delete_when_new` is set, a game file listed as absent before the apply is deleted. For
    // example, a new "bin/a" listed in absent_before with no backup is removed, while a removed
    // "old.dat" with no backup is left as it is.
    const auto restore = [&](const contract::ManagedPath& path, bool delete_when_new) -> core::CoreResult<void> {
        auto game = core::managed_game_path(service.runtime_paths(), path);
        if (!game.ok()) {
            return std::move(game).failure();
        }
        // Parent folders are gathered here so that stray temporary copies in them can be swept
        // once every path is restored.
        folders.insert(game.value().parent_path());
        const fs::path backup = staging_backup_path(staged.staging, path.as_str());
        auto backup_kind = detail::game_entry_kind(backup, kOperation);
        if (!backup_kind.ok()) {
            return std::move(backup_kind).failure();
        }
        if (backup_kind.value() == detail::EntryKind::RegularFile) {
            auto copied = copies.place(backup, game.value());
            if (!copied.ok()) {
                return std::move(copied).failure();
            }
            ZORVEK_FAULT_POINT("restore.copy");
        } else if (delete_when_new && absent_before.contains(path.as_str())) {
            ZORVEK_TRY(core::remove_file_if_present(game.value()));
            deleted.add(game.value());
            ZORVEK_FAULT_POINT("restore.delete");
        }
        return {};
    };
    // Downloaded files may be new to the game folder, so they may be deleted; files the plan
    // removes are only ever copied back.
    for (const auto& file : staged.plan->files_to_download) {
        ZORVEK_TRY(restore(file.path, true));
    }
    for (const auto& path : staged.plan->managed_files_to_remove) {
        ZORVEK_TRY(restore(path, false));
    }
    for (const auto& folder : folders) {
        ZORVEK_TRY(remove_stray_copies(folder, deleted));
    }
    // Copies are made durable before the deletions.
    ZORVEK_TRY(copies.make_durable());
    return deleted.make_durable(kOperation);
}

}  // namespace zorvek::update
