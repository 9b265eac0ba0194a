#pragma once

// What the start of the launcher does with the staging folders an earlier run left behind.

#include "zorvek/core/error.hpp"
#include "zorvek/update/staging_area.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// What becomes of one staging folder at start-up.
enum class StagingResumeAction {
    // The plan cannot be read: the folder is removed.
    RemoveUnreadable,
    // An apply got past its backups and its install state committed: the new release is installed, the
    // apply's history row, when still "started", is finished as "applied", and the folder is removed.
    RemoveCommittedApply,
    // An apply got past its backups and did not commit: the game folder is put back from the backups,
    // then the folder is removed.
    RollBackApply,
    // An apply was marked but changed nothing (or was put back and taken back): the marker and any backups
    // go (withdraw_apply) and the folder stays as a download.
    DropMarker,
    // A download, finished or not, that no apply has touched: left as it is for the next download to take
    // over. Nothing is fetched at start-up.
    KeepDownload,
};

// Decides by the folder's files and, for an apply, by whether the installed release is still the one the
// apply found. An error reading the apply's record or the database is returned.
core::CoreResult<StagingResumeAction> staging_resume_action(const UpdateService& service, const StagingArea& area);

// For each staging folder in the listing's order, does what staging_resume_action says. Takes no guard,
// fires no event, writes no history row but the finish of a committed apply's, and makes no request. The
// first error ends it; the folder that caused it stays, so the next start meets it again.
core::CoreResult<void> resume_interrupted_staging(const UpdateService& service);

}  // namespace zorvek::update
