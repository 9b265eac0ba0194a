#pragma once

// The diagnostics export: one new folder of redacted, single-line texts that describe the launcher now:
// a small manifest, the settings, both histories, the status record and the tail of the log. Never game
// files, keys or the database file.

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/launcher_status.hpp"
#include "zorvek/update/repair_history_dto.hpp"
#include "zorvek/update/update_history_dto.hpp"

namespace zorvek::update {

// What the export describes, borrowed for the call.
struct DiagnosticsExportInput {
    std::string_view launcher_version;
    const core::LauncherSettings& settings;
    std::span<const UpdateHistoryDto> update_history;
    std::span<const RepairHistoryDto> repair_history;
    const LauncherStatusDto& status;
};

// Writes `diagnostics-{stamp}` under the diagnostics folder (the stamp is the current UTC time without
// "-", "." and ":") with manifest.json, settings.json, update-history.json, repair-history.json,
// state-snapshot.json and logs/launcher.log; gives the folder's path. A folder of the same stamp is
// reused and its files replaced. The first failure ends the export; what was written stays.
core::CoreResult<std::filesystem::path> export_diagnostics_bundle(const core::RuntimePaths& paths,
                                                                  const DiagnosticsExportInput& input);

// Writes the pretty JSON that `write` makes, redacted into one line, to `target` atomically.
core::CoreResult<void> write_redacted_json(const std::filesystem::path& target,
                                           const std::function<void(json::Writer&)>& write);

// The error of a `logs` folder in the export that could not be created.
core::LauncherError diagnostics_logs_error(const std::filesystem::path& logs_dir, const std::error_code& error);

}  // namespace zorvek::update
