#pragma once

// What earlier downloads left behind is not fetched again. Every update check makes a plan with a new
// operation id, so a download interrupted by a restart would otherwise start over in a new staging
// folder while the old folder keeps its bytes forever.

#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/update/staging_area.hpp"

namespace zorvek::update {

// Moves into `staged` the finished and partial files of the other staging folders that have a readable
// plan and no apply marker, for every file to download whose path, size and SHA-256 are the same in both
// plans: a finished file when `staged` has none, else the longest partial file when it is longer than the
// one `staged` holds. Then removes those folders. Nothing is verified here; the download verifies every
// file before use. Folders with an apply marker (a rollback needs them) or an unreadable plan are left as
// they are. Moving or removing fails with FILESYSTEM (operation "download.takeover" or "staging.remove").
core::CoreResult<void> take_over_earlier_downloads(const core::RuntimePaths& paths, const StagedUpdate& staged);

}  // namespace zorvek::update
