#pragma once

// One entry of the repair history as the front end and the diagnostics export see it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zorvek/core/repair_history.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::update {

struct RepairHistoryDto {
    std::string id;
    std::optional<std::string> release_version;
    std::string status;
    std::string started_at_utc;
    std::optional<std::string> finished_at_utc;
    std::uint64_t files_checked = 0;
    std::uint64_t files_repaired = 0;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;

    friend bool operator==(const RepairHistoryDto&, const RepairHistoryDto&) = default;
};

RepairHistoryDto repair_history_dto(core::RepairHistoryRecord record);

// One entry as a JSON object in the writer's layout, keys "id", "releaseVersion", "status",
// "startedAtUtc", "finishedAtUtc", "filesChecked", "filesRepaired", "errorCode", "errorMessage";
// absent values as null.
void write_repair_history(json::Writer& writer, const RepairHistoryDto& entry);

// The entries as one JSON array, in the given order.
void write_repair_history_list(json::Writer& writer, std::span<const RepairHistoryDto> entries);

}  // namespace zorvek::update
