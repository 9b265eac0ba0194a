#pragma once

// The per-operation folders under the game folder's `.staging`: where a download keeps its files until
// they are applied, where an apply keeps its backups, and the copies of the plan and manifest from which
// interrupted work is resumed or rolled back after a restart.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/update/shared_update_plan.hpp"

namespace zorvek::update {

// The paths of one staged operation, all under `root` (`.staging` joined with the operation id).
struct StagingArea {
    std::string operation_id;
    std::filesystem::path root;
    std::filesystem::path downloads_path;
    std::filesystem::path apply_path;
    std::filesystem::path backup_path;
    std::filesystem::path manifest_path;
    std::filesystem::path plan_path;
    std::filesystem::path apply_started_path;

    friend bool operator==(const StagingArea&, const StagingArea&) = default;
};

// One staged operation: its folder and its plan (never null).
struct StagedUpdate {
    StagingArea staging;
    SharedUpdatePlan plan;
};

// The paths for `operation_id`, by plain joining; touches no file and does not judge the id.
StagingArea staging_area_for_operation(const core::RuntimePaths& paths, std::string_view operation_id);

// Creates `root`, `downloads`, `apply` and `backup` with their missing parents; existing ones are kept.
core::CoreResult<void> create_staging_directory(const StagingArea& area);

// Writes `plan.json` (the whole plan), then `manifest.json` (its manifest), both pretty and atomically,
// each streamed into its file.
core::CoreResult<void> write_staged_documents(const StagingArea& area, const contract::UpdatePlan& plan);

// Creates the area of the plan's operation id and writes its documents. An existing area keeps its
// downloads and backups, so finished and partial files are reused.
core::CoreResult<StagedUpdate> stage_update(const core::RuntimePaths& paths, SharedUpdatePlan plan);

// Where a managed path (`/`-separated) lies under the area's `downloads` or `backup` folder: one path
// component per piece of the text.
std::filesystem::path staging_download_path(const StagingArea& area, std::string_view managed_path);
std::filesystem::path staging_backup_path(const StagingArea& area, std::string_view managed_path);

// Writes `apply-started.json` ({"operation_id", "to_version"}, pretty), replacing an existing one.
core::CoreResult<void> mark_apply_started(const StagingArea& area, const contract::UpdatePlan& plan);

// Reads `plan.json` back. The plan must be one whole `UpdatePlan` whose operation id is the folder's
// name and whose every planned and removed path is a safe relative path that stays inside the area's
// `downloads` and `backup` folders; anything else is refused as an invalid staged plan, since the
// resume and the rollback write files where the plan says.
core::CoreResult<contract::UpdatePlan> read_staged_plan(const StagingArea& area);

// Removes a staging folder with everything in it; a folder that is not there counts as removed.
core::CoreResult<void> remove_staging_area(const std::filesystem::path& root);

// Removes a staging folder whose work is over so that a crash part way leaves nothing that looks like work
// to resume: `plan.json` goes first (durably), then the rest; a folder left with no readable plan is
// removed by the next start. Errors as remove_staging_area.
core::CoreResult<void> retire_staging_area(const StagingArea& area);

// The areas of the folders directly under `.staging`, in the order the file system lists them: real
// folders with UTF-8 names only (files, symbolic links and other names are passed over). No `.staging`
// folder gives an empty list.
core::CoreResult<std::vector<StagingArea>> list_staging_areas(const core::RuntimePaths& paths);

}  // namespace zorvek::update
