/*
 * Writes a diagnostics folder named `diagnostics-<timestamp>` under the diagnostics directory. It
 * contains a manifest, the settings, the update and repair histories, a state snapshot and a copy
 * of the launcher log. Each file is passed through `sanitize_message` and written with
 * `write_atomic`. The manifest lists in `excluded_paths` what the export does not copy.
 */
#include "zorvek/update/diagnostics_export.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "zorvek/contract/release_enums.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/launcher_log.hpp"
#include "zorvek/update/update_service_config.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilesystemMessage = "Local filesystem operation failed.";

// What the export leaves out on purpose, in this order.
constexpr std::array<std::string_view, 4> kExcludedPaths = {
    "local/update-repository",
    "local/keys",
    "installed game binaries",
    "raw SQLite database",
};

core::LauncherError create_error(std::string diagnostic, std::string_view operation, const std::error_code& error) {
    return core::with_source_message(core::new_launcher_error_with_detail(core::ErrorKind::Filesystem,
                                                                          kFilesystemMessage, std::move(diagnostic),
                                                                          false, operation),
                                     error.message());
}

// The current time without "-", "." and ":", as the export folder's name carries it.
std::string export_stamp() {
    std::string stamp = contract::now_utc_rfc3339();
    std::erase_if(stamp, [](char c) { return c == '-' || c == '.' || c == ':'; });
    return stamp;
}

void write_diagnostics_manifest(json::Writer& writer, std::string_view launcher_version) {
    writer.begin_object();
    writer.key("generated_at_utc");
    writer.string(contract::now_utc_rfc3339());
    writer.key("launcher_version");
    // The launcher version is sanitized as it is written, as well as with the whole text later.
    writer.string(core::sanitize_message(launcher_version));
    writer.key("os");
    writer.string(contract::to_text(kBuildPlatform));
    writer.key("architecture");
    writer.string(contract::to_text(kBuildArchitecture));
    writer.key("output_format");
    writer.string("sanitized-folder");
    writer.key("excluded_paths");
    writer.begin_array();
    for (const auto excluded : kExcludedPaths) {
        writer.string(excluded);
    }
    writer.end_array();
    writer.end_object();
}

}  // namespace

core::LauncherError diagnostics_logs_error(const fs::path& logs_dir, const std::error_code& error) {
    return create_error("failed to create diagnostics logs directory " + core::display_path(logs_dir),
                        "diagnostics.logs", error);
}

core::CoreResult<void> write_redacted_json(const fs::path& target, const std::function<void(json::Writer&)>& write) {
    // The pretty text goes through redaction, which also joins its lines: each file holds one line.
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    write(writer);
    // Redaction covers the complete serialized text, so nothing the callback writes reaches disk
    // unsanitized.
    return core::write_atomic(target, core::sanitize_message(text));
}

core::CoreResult<fs::path> export_diagnostics_bundle(const core::RuntimePaths& paths,
                                                     const DiagnosticsExportInput& input) {
    // The parent directory is created first so that the timestamped folder can be made inside it.
    std::error_code error = core::make_directories(paths.diagnostics_dir);
    if (error) {
        return fail(create_error("failed to create diagnostics directory " + core::display_path(paths.diagnostics_dir),
                                 "diagnostics.create", error));
    }
    const fs::path folder = paths.diagnostics_dir / ("diagnostics-" + export_stamp());
    error = core::make_directories(folder);
    if (error) {
        return fail(create_error("failed to create diagnostics export " + core::display_path(folder),
                                 "diagnostics.create", error));
    }

    // The files are written in this order, and the first failure stops the export; files already
    // written stay in the folder.
    ZORVEK_TRY(write_redacted_json(folder / "manifest.json", [&](json::Writer& writer) {
        write_diagnostics_manifest(writer, input.launcher_version);
    }));
    ZORVEK_TRY(write_redacted_json(folder / "settings.json", [&](json::Writer& writer) {
        core::serialize_launcher_settings(input.settings, writer);
    }));
    ZORVEK_TRY(write_redacted_json(folder / "update-history.json", [&](json::Writer& writer) {
        write_update_history_list(writer, input.update_history);
    }));
    ZORVEK_TRY(write_redacted_json(folder / "repair-history.json", [&](json::Writer& writer) {
        write_repair_history_list(writer, input.repair_history);
    }));
    ZORVEK_TRY(write_redacted_json(folder / "state-snapshot.json", [&](json::Writer& writer) {
        write_launcher_status(writer, input.status);
    }));

    // The log is read before `logs` is created, so a failed read leaves no empty `logs` folder.
    auto log_text = core::read_log_file(paths);
    if (!log_text.ok()) {
        return std::move(log_text).failure();
    }
    const fs::path logs_folder = folder / "logs";
    error = core::make_directories(logs_folder);
    if (error) {
        return fail(diagnostics_logs_error(logs_folder, error));
    }
    ZORVEK_TRY(core::write_atomic(logs_folder / "launcher.log", core::sanitize_message(log_text.value())));
    // On success the caller receives the path of the new export folder.
    return folder;
}

}  // namespace zorvek::update
