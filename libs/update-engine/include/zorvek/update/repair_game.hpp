#pragma once

#include <string_view>

// Repair: the installed release tested file by file against its signed manifest, fetched again from the
// update server, the missing or damaged files fetched and put back, and the executables that lost their
// run permission given it back.

#include <vector>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/installed_files.hpp"
#include "zorvek/core/installed_release.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// What a repair puts right.
struct RepairPlan {
    // The recorded files to fetch again, for the staged download.
    contract::UpdatePlan downloads;
    // The recorded files whose manifest entry is executable and whose content is sound but that lack their
    // run permission (core::lacks_run_permission): they only need their mode back, nothing is fetched,
    // unless the repair finds that this user may not change it (another user's file), which it then
    // fetches and replaces as a damaged file.
    std::vector<contract::PlannedFile> modes_to_restore;
};

// The plan of a repair: the manifest of the installed version ("game/manifests/{version}.json") fetched and
// trusted (its rules, compatibility, detached signature), its SHA-256 equal to the installed release's
// manifest_sha256 (else MANIFEST_VALIDATION "Installed release metadata changed on the update server.",
// "repair.manifest_hash"), then one planned file per recorded file that is missing, not a regular file,
// unreadable or of another size or content than its manifest entry, and one mode to restore per sound
// executable file without its run permission, each in the order of `files`. A recorded file without a
// manifest entry fails with REPAIR "Installed file is not present in release manifest." ("repair.manifest").
core::CoreResult<RepairPlan> plan_repair(const UpdateService& service, const core::InstalledRelease& release,
                                         const std::vector<core::InstalledFile>& files);

// The repair, from `ready`, `failed`, `offline_ready` or `update_required` through `repairing` to `ready`
// or `failed`. In `update_required` only when the waiting plan is for the installed version (the check
// found damaged or missing files, not a new release); otherwise the update comes first and the repair is
// refused before anything changes: UPDATE_PLANNING with the operation `kRepairWaitsForUpdateOperation`,
// the engine still `update_required`. Then: the
// one-operation guard ("repair"), RepairStarted, the preflight ("repair.preflight"), the installed release
// (none: REPAIR "No installed game release was found.", "repair.release"), plan_repair, a repair_history
// row, the modes to restore set to game_file_mode(true) (a file whose mode this user may not change joins
// the damaged files, in the order of the recorded files), and, when files are damaged, their download
// through the staged download, their copy into the game folder, the install state written again and the
// staging folder removed; the changed files are on disk for good before the install state is written and
// the row finished. The row finishes "repaired" with files_checked (the recorded files) and files_repaired
// (the modes restored and the files copied); after a failure RepairFailed fires and the row (when it
// exists) finishes "failed" with files_checked and the files repaired so far.
// Never deletes a game file, never changes the installed version, takes no backup.
core::CoreResult<void> repair_game(UpdateService& service);

// The operation code of a repair ended by the cancellation flag (its download's own steps end with
// "download.cancel"). The repair watches the flag while it fetches the manifest, between and while it
// hashes the installed files, and while it verifies and copies the repaired ones; it does not clear it
// (the launcher service does when the command starts). Files already copied when a cancel ends the
// repair stay repaired, as after any failure.
inline constexpr std::string_view kRepairCancelOperation = "repair.cancel";

// The operation code of a repair refused because an update to another release waits.
inline constexpr std::string_view kRepairWaitsForUpdateOperation = "repair.pending_update";

}  // namespace zorvek::update
