#pragma once

// The update plan: what an update downloads, keeps and removes, measured against the game folder and
// the installed release; and the plan that stands for the installed release when the update server
// cannot be reached.

#include <cstdint>
#include <optional>
#include <string>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/latest_release_pointer.hpp"
#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/update/cancellation_token.hpp"

namespace zorvek::update {

// Plans the update to a verified manifest whose bytes have the SHA-256 `manifest_sha256` (64 lower-case
// hexadecimal characters) and that `pointer` named. Refuses a pointer whose latest_version text is not
// the manifest's game_version text, and an installed release that ranks above the manifest's. A manifest
// file is kept when the file on disk is right, whatever the installed_files rows say; an installed file
// that the manifest no longer lists is removed. required_disk_bytes counts the bytes to download and the
// installed bytes that the apply may back up (of files it replaces or removes), stopping at the largest
// unsigned 64-bit value. Reads the database and the game folder, writes neither. With a `cancellation`
// watch, the hashing of the game folder's files ends with its cancellation error once the flag is set.
core::CoreResult<contract::UpdatePlan> plan_update(const core::RuntimePaths& paths,
                                                   const core::LauncherDatabase& database,
                                                   contract::GameManifest manifest, std::string manifest_sha256,
                                                   const contract::LatestReleasePointer& pointer,
                                                   const std::optional<CancellationWatch>& cancellation = std::nullopt);

// The plan of offline play: a manifest made from the installed release and its files (not signed, not
// checked), every file already valid, nothing to download or remove. Reads no game file: the offline
// policy has verified them just before. Refused without an installed release.
core::CoreResult<contract::UpdatePlan> offline_plan(const core::SettingsStore& settings,
                                                    const core::LauncherDatabase& database);

// MANIFEST_VALIDATION "Installed file path is invalid." for an installed path the planner would remove
// but that is not a safe relative path.
core::LauncherError installed_path_error(const contract::ContractError& error);

// a + b, or the largest unsigned 64-bit value when the sum does not fit.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace zorvek::update
