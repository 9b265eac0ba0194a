#pragma once

// What an apply found before it changed the game folder, kept as `apply-backup.json` in the staging root:
// the installed release of that moment and the files to download that did not exist yet. It is written
// once every backup is on disk and before the first game file changes, so
// - without it, the game folder is as the apply found it;
// - with it, the rollback knows which files to delete (those that did not exist) and which to copy back
//   (those with a backup), and whether the apply's install state has committed since (the installed
//   release is no longer the one recorded here).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/core/error.hpp"
#include "zorvek/core/installed_release.hpp"
#include "zorvek/update/staging_area.hpp"

namespace zorvek::update {

// What tells one write of the installed release from another.
struct InstalledReleaseStamp {
    std::string version;
    std::string manifest_sha256;
    std::string updated_at_utc;

    friend bool operator==(const InstalledReleaseStamp&, const InstalledReleaseStamp&) = default;
};

struct ApplyBackupRecord {
    // The installed release when the apply began; absent for a first install.
    std::optional<InstalledReleaseStamp> installed_before;
    // Managed paths of files to download that had no entry in the game folder.
    std::vector<std::string> absent_before;

    friend bool operator==(const ApplyBackupRecord&, const ApplyBackupRecord&) = default;
};

std::optional<InstalledReleaseStamp> installed_release_stamp(const std::optional<core::InstalledRelease>& release);

std::filesystem::path apply_backup_record_path(const StagingArea& area);

// Written atomically and durably.
core::CoreResult<void> write_apply_backup_record(const StagingArea& area, const ApplyBackupRecord& record);

// The record, or none when the file does not exist. An unreadable or malformed record is INTERNAL
// "Apply state could not be read." ("staging.read_backup_record").
core::CoreResult<std::optional<ApplyBackupRecord>> read_apply_backup_record(const StagingArea& area);

// Takes back what an apply added to its staging folder once the game folder is as the apply found it (a
// rollback that put it back and made it durable, or an apply that changed nothing): the backup record,
// then the backups, then the marker, each removal on disk before the next. The folder is then a finished
// download again, for the next update to take over. A crash part way leaves at most a marker without a
// record, which the next start takes back the same way. Fails with FILESYSTEM (operation "apply.withdraw"
// for a folder that cannot be flushed, "staging.remove" for backups that cannot be removed).
core::CoreResult<void> withdraw_apply(const StagingArea& area);

}  // namespace zorvek::update
