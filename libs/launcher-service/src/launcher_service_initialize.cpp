/*
 * Starts the update engine and returns the status snapshot that results. The engine's initialize
 * yields an optional backup path. When that path is present, the damaged database was set aside
 * and recreated, and the start still succeeds. It also leaves a retryable DATABASE record naming
 * the backup in last_error_ for the front end.
 */
#include "zorvek/service/launcher_service.hpp"

namespace zorvek::service {

namespace {

constexpr std::string_view kOperation = "initialize_launcher";

// What the front end is told, on every initialization, after the damaged database was set aside.
core::LauncherErrorDto recovered_database_record(std::string_view backup_path) {
    return core::LauncherErrorDto{
        .code = "DATABASE",
        .message = "Banco local recuperado. Verifique ou repare a instalacao.",
        .diagnostic_message =
            core::sanitize_message("corrupted database backup preserved at " + std::string(backup_path)),
        .operation = "database.recover",
        .retryable = true,
    };
}

}  // namespace

core::CoreResult<update::LauncherStatusDto> LauncherService::initialize_launcher() {
    log_info(kOperation, "launcher initialization started");
    auto recovered_backup = update_service_.initialize();
    if (!recovered_backup.ok()) {
        return fail_recorded(std::move(recovered_backup).error());
    }
    // Cleared first so that an error from before this start never survives it; the recovery record
    // below then replaces it only when a backup path came back.
    last_error_.reset();
    if (recovered_backup.value()) {
        last_error_ = recovered_database_record(*recovered_backup.value());
        log_launcher_event(core::LogSeverity::Warning, "database.recover",
                           "corrupted database was preserved and recreated");
    }
    log_info(kOperation, "launcher initialization finished");
    return status_snapshot();
}

}  // namespace zorvek::service
