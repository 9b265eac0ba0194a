/*
 * Reads the settings through track_settings_result, and saves them to the engine's settings store,
 * returning the status snapshot afterwards. A failed save goes through fail_recorded; a successful
 * one clears last_error_.
 */
#include "zorvek/service/launcher_service.hpp"

namespace zorvek::service {

core::CoreResult<core::LauncherSettings> LauncherService::get_settings() {
    return track_settings_result(core::load_settings(update_service_.settings_store()));
}

core::CoreResult<update::LauncherStatusDto> LauncherService::save_settings(const core::LauncherSettings& settings) {
    log_info("save_settings", "settings save requested");
    if (auto saved = core::save_settings_to_database(update_service_.settings_store(), settings); !saved.ok()) {
        return fail_recorded(std::move(saved).error());
    }
    last_error_.reset();
    return status_snapshot();
}

}  // namespace zorvek::service
