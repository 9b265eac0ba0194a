/*
 * Runs the engine's cache cleanup between two info lines; a failure returns before the second
 * line, with no error line and last_error untouched.
 */
#include "zorvek/service/launcher_service.hpp"

namespace zorvek::service {

core::CoreResult<update::CacheCleanupResultDto> LauncherService::clear_download_cache() {
    log_info("clear_download_cache", "cache cleanup requested");
    auto result = update::clear_cache(update_service_);
    if (!result.ok()) {
        return result;
    }
    log_info("clear_download_cache", "cache cleanup finished");
    return result;
}

}  // namespace zorvek::service
