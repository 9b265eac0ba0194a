#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zorvek/contract/value_types.hpp"

namespace zorvek::core {

// One download or apply of the update engine: a row of `update_history`.
struct UpdateHistoryRecord {
    std::string id;
    std::optional<contract::SemanticVersion> from_version;
    std::optional<contract::SemanticVersion> to_version;
    std::string operation;
    std::string status;
    contract::UtcTimestamp started_at_utc;
    std::optional<contract::UtcTimestamp> finished_at_utc;
    std::optional<std::string> error_kind;
    std::optional<std::string> error_message;
    std::uint64_t bytes_downloaded = 0;
    std::uint64_t files_changed = 0;

    friend bool operator==(const UpdateHistoryRecord&, const UpdateHistoryRecord&) = default;
};

// A record for an operation that starts now: a new UUIDv4 id, status "started", no finish, counters 0.
// Writes nothing.
UpdateHistoryRecord new_update_history_record(std::string operation,
                                              std::optional<contract::SemanticVersion> from_version,
                                              std::optional<contract::SemanticVersion> to_version);

}  // namespace zorvek::core
