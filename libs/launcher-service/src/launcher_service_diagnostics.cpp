/*
 * Gathers the settings, the update and repair history and a status snapshot. It then hands them,
 * with the launcher version, to the diagnostics bundle export under the engine's runtime paths and
 * returns the folder it wrote. The reads run in a fixed order, and the first one that fails ends
 * the command with its error. The export is called only after all four reads succeed.
 */
#include "zorvek/service/launcher_service.hpp"
#include "zorvek/update/diagnostics_export.hpp"

namespace zorvek::service {

namespace {

// Tags both log lines of this command.
constexpr std::string_view kOperation = "export_diagnostics";

}  // namespace

core::CoreResult<std::filesystem::path> LauncherService::export_diagnostics() {
    log_info(kOperation, "diagnostics export requested");
    // The settings read and the export itself keep no bookkeeping; the history and status reads keep
    // their own.
    auto settings = core::load_settings(update_service_.settings_store());
    if (!settings.ok()) {
        return std::move(settings).failure();
    }
    // Done before the status snapshot, so the snapshot reflects any last_error_ change this read
    // makes.
    auto update_history = get_update_history();
    if (!update_history.ok()) {
        return std::move(update_history).failure();
    }
    auto repair_history = get_repair_history();
    if (!repair_history.ok()) {
        return std::move(repair_history).failure();
    }
    auto status = status_snapshot();
    if (!status.ok()) {
        return std::move(status).failure();
    }
    auto folder = update::export_diagnostics_bundle(update_service_.runtime_paths(),
                                                    update::DiagnosticsExportInput{
                                                        .launcher_version = launcher_version_,
                                                        .settings = settings.value(),
                                                        .update_history = update_history.value(),
                                                        .repair_history = repair_history.value(),
                                                        .status = status.value(),
                                                    });
    if (!folder.ok()) {
        // A failed export is returned unchanged: no finishing log line, and last_error_ keeps
        // whatever the reads left.
        return folder;
    }
    log_info(kOperation, "diagnostics export finished");
    return folder;
}

}  // namespace zorvek::service
