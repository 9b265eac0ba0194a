#pragma once

// One entry of the update history as the front end and the diagnostics export see it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zorvek/core/update_history.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::update {

struct UpdateHistoryDto {
    std::string id;
    std::optional<std::string> from_version;
    std::optional<std::string> to_version;
    std::string operation;
    std::string status;
    std::string started_at_utc;
    std::optional<std::string> finished_at_utc;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
    std::uint64_t bytes_downloaded = 0;
    std::uint64_t files_changed = 0;

    friend bool operator==(const UpdateHistoryDto&, const UpdateHistoryDto&) = default;
};

// The row's texts and numbers moved over; versions and times as their texts, absent values absent.
UpdateHistoryDto update_history_dto(core::UpdateHistoryRecord record);

// One entry as a JSON object in the writer's layout, keys "id", "fromVersion", "toVersion",
// "operation", "status", "startedAtUtc", "finishedAtUtc", "errorCode", "errorMessage",
// "bytesDownloaded", "filesChanged"; absent values as null.
void write_update_history(json::Writer& writer, const UpdateHistoryDto& entry);

// The entries as one JSON array, in the given order.
void write_update_history_list(json::Writer& writer, std::span<const UpdateHistoryDto> entries);

}  // namespace zorvek::update
