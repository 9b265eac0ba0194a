/*
 * Reads the update or repair history rows from the engine's database and converts each one to its
 * DTO, keeping the database's order. A failed read goes through fail_recorded. A successful one
 * clears last_error_, so even viewing history wipes an earlier recorded error.
 */
#include "zorvek/service/launcher_service.hpp"

namespace zorvek::service {

core::CoreResult<std::vector<update::UpdateHistoryDto>> LauncherService::get_update_history() {
    auto records = update_service_.database().list_update_history();
    if (!records.ok()) {
        return fail_recorded(std::move(records).error());
    }
    last_error_.reset();
    std::vector<update::UpdateHistoryDto> entries;
    // One DTO per record; an empty table yields an empty list, not a failure.
    entries.reserve(records->size());
    for (auto& record : records.value()) {
        entries.push_back(update::update_history_dto(std::move(record)));
    }
    return entries;
}

core::CoreResult<std::vector<update::RepairHistoryDto>> LauncherService::get_repair_history() {
    auto records = update_service_.database().list_repair_history();
    if (!records.ok()) {
        return fail_recorded(std::move(records).error());
    }
    last_error_.reset();
    std::vector<update::RepairHistoryDto> entries;
    entries.reserve(records->size());
    for (auto& record : records.value()) {
        entries.push_back(update::repair_history_dto(std::move(record)));
    }
    return entries;
}

}  // namespace zorvek::service
