#pragma once

// Fetches the planned files of a staged update into its `downloads` folder, strictly one after another.

#include "zorvek/core/error.hpp"
#include "zorvek/update/cancellation_token.hpp"
#include "zorvek/update/download_update.hpp"
#include "zorvek/update/staging_area.hpp"
#include "zorvek/update/update_http_client.hpp"

namespace zorvek::update {

// For each entry of the plan's files_to_download, checked against its manifest entry (size and SHA-256):
// - a finished file that verifies is kept without any request; one that fails verification is deleted
//   and fetched again;
// - HEAD first: a length that differs from the planned size fails with HASH_MISMATCH "download.head";
// - the partial file (`NAME.part`) is continued with "Range: bytes={length}-"; one longer than the file
//   is deleted first; one of full length is verified without a GET; a server that ignores the range is
//   asked again for the whole file;
// - a fetched file is verified, given the mode 0755 (executable entry) or 0644, and renamed to its final
//   name. A file of full length that fails verification is deleted, so the next run fetches it anew;
//   the error is returned.
// The cancellation flag is read before each file, while each body arrives, after each fetch and while
// each file is hashed for its verification (UPDATE_PLANNING "Update operation was cancelled.",
// "download.cancel"); a cancelled or failed fetch
// keeps its partial file for the next run. Progress: see UpdateProgressSink. Bytes done count each
// planned file once, with what lies on disk from earlier runs; the rate counts only bytes received in
// this run.
core::CoreResult<void> download_planned_files(const UpdateHttpClient& client, const StagedUpdate& staged,
                                              const CancellationToken& cancellation,
                                              const UpdateProgressSink& sink = {});

}  // namespace zorvek::update
