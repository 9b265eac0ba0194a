#pragma once

// The download step of an update: the one-operation guard, the preconditions, the staging folder of the
// plan, one update_history row, the launcher state, and every planned file fetched with resume and
// verified before it gets its final name. The StagedUpdate it returns is what the apply works on.

#include <cstdint>
#include <functional>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/update_progress.hpp"
#include "zorvek/update/staging_area.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// Told how a download advances, synchronously on the downloading thread: once after each planned file is
// complete (in plan order), and while a file arrives at most four times a second. Each call gets a record
// of its own; an empty function receives nothing.
using UpdateProgressSink = std::function<void(core::UpdateProgress progress)>;

// The download of an update: refused with the busy error (operation "download") while another download,
// apply or repair holds the engine; otherwise marks the engine with the plan's operation id for the
// length of stage_and_download. Runs as an engine operation (run_engine_operation): history rows left
// unfinished are failed first, and a failure leaves the launcher `failed`, never `downloading` or
// `verifying`.
core::CoreResult<StagedUpdate> download_update(UpdateService& service, const SharedUpdatePlan& plan,
                                               const UpdateProgressSink& sink = {},
                                               EarlierCancel earlier_cancel = EarlierCancel::Forget);

// The download without the guard, also run by the repair. The staged update it returns shares `plan`.
// 1. the game-activity preflight ("download.preflight"), then the free space at the runtime root against
//    the plan's required_disk_bytes (UPDATE_PLANNING "Not enough disk space for the update.",
//    "download.disk_space"); neither leaves a trace;
// 2. with EarlierCancel::Forget, clears the cancellation flag, so a cancel that came before the download
//    is forgotten;
// 3. fires DownloadStarted, unless a repair is running (state `repairing`: no event at all);
// 4. stages the plan, taking over what earlier staging folders already hold of it (see
//    take_over_earlier_downloads), and inserts an update_history row "download", status "started";
// 5. fetches the planned files with a new update client (download_planned_files), whose HEAD requests
//    watch the flag too;
// 6. success: DownloadCompleted, the row finished "downloaded" with the plan's byte and file counts.
//    Any failure after step 3: FatalError, and the row (once it exists) finished "failed" with the error.
// The staging folder stays whatever the outcome: its files serve the next attempt and the start-up resume.
core::CoreResult<StagedUpdate> stage_and_download(UpdateService& service, const SharedUpdatePlan& plan,
                                                  const UpdateProgressSink& sink = {},
                                                  EarlierCancel earlier_cancel = EarlierCancel::Forget);

}  // namespace zorvek::update
