/*
 * Converts a repair history record into a transfer object and writes it as a JSON object. A list
 * of these objects is written as a JSON array.
 */
#include "zorvek/update/repair_history_dto.hpp"

#include "optional_text.hpp"

namespace zorvek::update {

// Takes the record by value so its strings can be moved out. The optional version and finish time
// become their text, or stay absent.
RepairHistoryDto repair_history_dto(core::RepairHistoryRecord record) {
    RepairHistoryDto entry;
    entry.id = std::move(record.id);
    entry.release_version = optional_text(record.release_version);
    entry.status = std::move(record.status);
    entry.started_at_utc = record.started_at_utc.as_str();
    entry.finished_at_utc = optional_text(record.finished_at_utc);
    entry.files_checked = record.files_checked;
    entry.files_repaired = record.files_repaired;
    // The record's error kind is exposed under the name error code.
    entry.error_code = std::move(record.error_kind);
    entry.error_message = std::move(record.error_message);
    return entry;
}

// Keys are camelCase and always written in this order. An absent optional value is written as JSON
// null, so every key is always present.
void write_repair_history(json::Writer& writer, const RepairHistoryDto& entry) {
    writer.begin_object();
    writer.key("id");
    writer.string(entry.id);
    writer.key("releaseVersion");
    writer.string_or_null(entry.release_version);
    writer.key("status");
    writer.string(entry.status);
    writer.key("startedAtUtc");
    writer.string(entry.started_at_utc);
    writer.key("finishedAtUtc");
    writer.string_or_null(entry.finished_at_utc);
    writer.key("filesChecked");
    writer.u64(entry.files_checked);
    writer.key("filesRepaired");
    writer.u64(entry.files_repaired);
    writer.key("errorCode");
    writer.string_or_null(entry.error_code);
    writer.key("errorMessage");
    writer.string_or_null(entry.error_message);
    writer.end_object();
}

// Objects follow the order of `entries`; an empty span writes an empty array.
void write_repair_history_list(json::Writer& writer, std::span<const RepairHistoryDto> entries) {
    writer.begin_array();
    for (const auto& entry : entries) {
        write_repair_history(writer, entry);
    }
    writer.end_array();
}

}  // namespace zorvek::update
