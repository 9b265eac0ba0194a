#pragma once

#include <string_view>

// Repair: the installed release tested file by file against its signed manifest, fetched again from the
// update server, and the missing or damaged files fetched and put back.

#include <vector>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/installed_files.hpp"
#include "zorvek/core/installed_release.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// The plan of a repair: the manifest of the installed version ("game/manifests/{version}.json") fetched and
// trusted (its rules, compatibility, detached signature), its SHA-256 equal to the installed release's
// manifest_sha256 (else MANIFEST_VALIDATION "Installed release metadata changed on the update server.",
// "repair.manifest_hash"), then one planned file per recorded file that is missing, not a regular file or
// of another size or content than its manifest entry, in the order of `files`. A recorded file without a
// manifest entry fails with REPAIR "Installed file is not present in release manifest." ("repair.manifest").
core::CoreResult<contract::UpdatePlan> plan_repair(const UpdateService& service, const core::InstalledRelease& release,
                                                   const std::vector<core::InstalledFile>& files);

// The repair, from `ready`, `failed`, `offline_ready` or `update_required` through `repairing` to `ready`
// or `failed`. In `update_required` only when the waiting plan is for the installed version (the check
// found damaged or missing files, not a new release); otherwise the update comes first and the repair is
// refused before anything changes: UPDATE_PLANNING with the operation `kRepairWaitsForUpdateOperation`,
// the engine still `update_required`. Then: the
// one-operation guard ("repair"), RepairStarted, the preflight ("repair.preflight"), the installed release
// (none: REPAIR "No installed game release was found.", "repair.release"), plan_repair, a repair_history
// row, and, when files are damaged, their download through the staged download, their copy into the game
// folder (made durable), the install state written again and the staging folder removed. The row finishes
// "repaired" with files_checked (the recorded files) and files_repaired; after a failure RepairFailed
// fires and the row (when it exists) finishes "failed" with files_checked and the files copied so far.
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
