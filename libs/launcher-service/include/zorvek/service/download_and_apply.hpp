#pragma once

// The download-and-apply road of the shell's update command, without the command's frame (busy flag,
// service lock, events): the command runs it under its lock and publishes what it returns.

#include "zorvek/core/error.hpp"
#include "zorvek/service/launcher_service.hpp"
#include "zorvek/update/download_update.hpp"
#include "zorvek/update/launcher_status.hpp"

namespace zorvek::service {

// 1. Logs "download and apply requested" (operation "download_and_apply_update") and clears the
//    cancellation flag (unless `earlier_cancel` is Keep: the caller has set it to the cancels meant for this
//    command), once for the whole command: a cancel from then on ends whichever step it meets (the check,
//    the download, the apply before its commit) with that step's cancellation error.
// 2. Takes the current plan; without one, or when the launcher rests anywhere but `update_required`,
//    `ready` or `offline_ready` (`failed` and `blocked` are reset first), runs the update check (a failure is recorded and returned; a success clears
//    `last_error`). A plan that needs no update answers with the status at once.
// 3. Downloads the plan (update::download_update) and hands every progress report to `sink` as it comes.
//    A failure is recorded and returned, and `last_progress` keeps what it held before. A success clears
//    `last_error` and sets `last_progress` to the last report (empty when there was none).
// 4. Applies the staged update (update::apply_update). A failure is recorded and returned; `last_progress`
//    keeps the download's last report. A success clears `last_error` and `last_progress`, logs "download
//    and apply finished" and the staging folder is gone.
// 5. Answers with the status record.
// From the download on, `phases` gets the status record as the engine enters each phase (downloading,
// verifying, applying), its progress the latest report of this run once there is one (PhaseReports).
core::CoreResult<update::LauncherStatusDto> download_and_apply_update(
    LauncherService& service, const update::UpdateProgressSink& sink = {}, const StatusSink& phases = {},
    update::EarlierCancel earlier_cancel = update::EarlierCancel::Forget);

}  // namespace zorvek::service
