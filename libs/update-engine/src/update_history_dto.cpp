/*
 * Turns a stored update history record into a transfer object and writes such objects as JSON.
 * `update_history_dto` moves the record's strings into the entry, and `optional_text` gives the
 * versions and finish time as optional text. `write_update_history` emits one object with fixed
 * camelCase keys, writing each absent optional field as JSON null. `write_update_history_list`
 * wraps the entries, in span order, in one array.
 */
#include "zorvek/update/update_history_dto.hpp"

#include "optional_text.hpp"

namespace zorvek::update {

// The record is taken by value so that its strings can be moved out with `std::move` below.
UpdateHistoryDto update_history_dto(core::UpdateHistoryRecord record) {
    UpdateHistoryDto entry;
    entry.id = std::move(record.id);
    entry.from_version = optional_text(record.from_version);
    entry.to_version = optional_text(record.to_version);
    entry.operation = std::move(record.operation);
    entry.status = std::move(record.status);
    // A start time is always present and is always written as a string; only the finish time is
    // optional.
    entry.started_at_utc = record.started_at_utc.as_str();
    entry.finished_at_utc = optional_text(record.finished_at_utc);
    // The record's `error_kind` is written under the key "errorCode".
    entry.error_code = std::move(record.error_kind);
    entry.error_message = std::move(record.error_message);
    entry.bytes_downloaded = record.bytes_downloaded;
    entry.files_changed = record.files_changed;
    return entry;
}

void write_update_history(json::Writer& writer, const UpdateHistoryDto& entry) {
    writer.begin_object();
    writer.key("id");
    writer.string(entry.id);
    writer.key("fromVersion");
    writer.string_or_null(entry.from_version);
    writer.key("toVersion");
    writer.string_or_null(entry.to_version);
    writer.key("operation");
    writer.string(entry.operation);
    writer.key("status");
    writer.string(entry.status);
    writer.key("startedAtUtc");
    writer.string(entry.started_at_utc);
    writer.key("finishedAtUtc");
    writer.string_or_null(entry.finished_at_utc);
    writer.key("errorCode");
    writer.string_or_null(entry.error_code);
    writer.key("errorMessage");
    writer.string_or_null(entry.error_message);
    writer.key("bytesDownloaded");
    writer.u64(entry.bytes_downloaded);
    writer.key("filesChanged");
    writer.u64(entry.files_changed);
    writer.end_object();
}

// An empty span writes `[]`.
void write_update_history_list(json::Writer& writer, std::span<const UpdateHistoryDto> entries) {
    writer.begin_array();
    for (const auto& entry : entries) {
        write_update_history(writer, entry);
    }
    writer.end_array();
}

}  // namespace zorvek::update
