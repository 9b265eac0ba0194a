#pragma once

// Installing a downloaded update into the game folder, with a backup of everything it overwrites or
// deletes and a rollback that puts the game folder back after a failure, in this process or, after a
// crash, at the next start (resume_interrupted_staging).
//
// The promise: the game folder and the database agree after any failure, crash or power cut. The pieces:
// - the marker `apply-started.json` says an apply may have touched the game folder;
// - `apply-backup.json` (ApplyBackupRecord) is written, durably, once every backup is made and before the
//   first game file changes; without it nothing in the game folder has changed;
// - every copied file and every deletion is on disk before the install state is committed, and the
//   release row and the file rows are committed in one transaction;
// - right after that commit the marker goes, and the start-up resume also tells a committed apply from an
//   interrupted one by the installed release, so a crash between the two never rolls back files under a
//   database that already names the new release.

#include <string_view>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/update/cancellation_token.hpp"
#include "zorvek/update/staging_area.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// The apply, from `verifying` through `applying` to `ready`:
// 1. the one-operation guard ("apply"), the game-activity preflight ("apply.preflight") and
//    verify_staged_update; a failure of these fires VerificationFailed, so the launcher is `failed` and a
//    repair or a new attempt can follow;
// 2. ApplyStarted, the marker, the update_history row ("apply", "started");
// 3. a backup of every existing regular file that the update overwrites or deletes, recorded or not,
//    then the ApplyBackupRecord;
// 4. each staged file verified again and copied over its game file (a new file renamed into place, so a
//    running program's file is replaced, never written into); the files the release no longer has deleted;
// 5. write_install_state; the marker removed; the row finished "applied" (files_changed = copied +
//    removed); the staging folder removed; ApplySucceeded.
// A failure in 3 to 5 before the commit fires ApplyFailed, puts the game folder back (restore_backup) and
// finishes the row "failed"; when the rollback fails too, the error is ROLLBACK "Update rollback failed."
// ("apply.rollback", or "apply.database_rollback" for a failed install state write). A failure after the
// commit fires ApplyFailed and is returned; the new release stays installed. After a failure the staging
// folder stays for the start-up resume.
//
// The cancellation flag (not cleared here) is read while the staged files are verified, before each
// backup, before and while each staged file is verified again and placed, and before each removal: a
// cancel before the commit ends the apply with the cancellation error (operation kApplyCancelOperation),
// the game folder put back as for any other failure; once that rollback is on disk the apply is taken back
// from the staging folder (withdraw_apply), which is then a finished download again, so the next update
// fetches nothing it already has. From the commit on the apply runs to its end.
// Runs as an engine operation (run_engine_operation): a failure never leaves the launcher `verifying` or
// `applying`.
core::CoreResult<void> apply_update(UpdateService& service, const StagedUpdate& staged);

// The operation code of an apply ended by the cancellation flag.
inline constexpr std::string_view kApplyCancelOperation = "apply.cancel";

// What the apply watches: the service's flag, with the apply's operation code.
CancellationWatch apply_cancellation(const UpdateService& service);

// Changes nothing: the manifest's signature checked again against the detached signature fetched from
// "game/manifests/{to_version}.json" resolved against the manifest's base_url (".json" -> ".sig"), then
// every staged download of files_to_download against its manifest entry (size and SHA-256). The fetch and
// the hashing watch the cancellation flag (apply_cancellation).
core::CoreResult<void> verify_staged_update(const UpdateService& service, const StagedUpdate& staged);

// Puts the game folder back as the apply found it, from the staging folder's ApplyBackupRecord and
// backups: a backed-up file is copied back, a file that did not exist before the apply is deleted, any
// other path is left alone; stray temporary copies in the folders of the planned files are deleted. Without
// a record nothing was changed and nothing is done. Durable when it returns; touches neither the database
// nor the staging folder, and running it again changes nothing more.
core::CoreResult<void> restore_backup(const UpdateService& service, const StagedUpdate& staged);

// Records the plan's release and the manifest's whole file list as installed, all with one timestamp, in
// one transaction. A manifest_sha256 that is not 64 hexadecimal characters fails with HASH_MISMATCH
// "Manifest hash is invalid." ("install.write_state") before anything is written.
core::CoreResult<void> write_install_state(const UpdateService& service, const contract::UpdatePlan& plan);

}  // namespace zorvek::update
