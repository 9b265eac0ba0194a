#pragma once

// Many game files checked on disk against what they should be. The files are hashed on several threads,
// and the answer is the one a check that goes through them one after another gives: the same results
// in the same order, and the same first failure.

#include <optional>
#include <span>
#include <vector>

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/installed_files.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/update/cancellation_token.hpp"

namespace zorvek::update {

// For each manifest entry, in order: whether its file under the game folder is right, that is a regular
// file (not a link) of the entry's size and SHA-256; a file this user may not read is not right. Stops at
// the first failure in list order: a path that leaves the game folder or lies in its staging or rollback
// folder (FILESYSTEM, "runtime.managed_game_path"), or a file that cannot be read for another reason
// (core::check_installed_file).
//
// With a `cancellation` watch, the flag is read before each file and while each file is hashed: once it is
// set, the check ends within a few milliseconds with its cancellation error.
core::CoreResult<std::vector<bool>> check_manifest_files_on_disk(
    const core::RuntimePaths& paths, std::span<const contract::ManifestFile> files,
    const std::optional<CancellationWatch>& cancellation = std::nullopt);

// Whether every installed file verifies as a download does (not a link, its recorded size and SHA-256),
// going through them in list order: false at the first that does not, its reason dropped. A path that
// leaves the game folder, met before any file that fails, is returned as the FILESYSTEM error of
// "runtime.managed_game_path". A `cancellation` watch is read as check_manifest_files_on_disk reads it.
core::CoreResult<bool> verify_installed_files(const core::RuntimePaths& paths,
                                              std::span<const core::InstalledFile> files,
                                              const std::optional<CancellationWatch>& cancellation = std::nullopt);

}  // namespace zorvek::update
