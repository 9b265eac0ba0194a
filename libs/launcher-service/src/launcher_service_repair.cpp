// The repair of the launcher service.
#include "zorvek/service/launcher_service.hpp"

#include <utility>

#include "zorvek/update/repair_game.hpp"

namespace zorvek::service {

core::CoreResult<update::LauncherStatusDto> LauncherService::repair_installation() {
    log_info("repair_installation", "repair requested");
    if (auto repaired = update::repair_game(update_service_); !repaired.ok()) {
        return fail_recorded(std::move(repaired).error());
    }
    last_error_.reset();
    log_info("repair_installation", "repair finished");
    return status_snapshot();
}

}  // namespace zorvek::service
