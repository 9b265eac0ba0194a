#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zorvek/contract/value_types.hpp"

namespace zorvek::core {

// One repair of the installed game: a row of `repair_history`.
struct RepairHistoryRecord {
    std::string id;
    std::optional<contract::SemanticVersion> release_version;
    std::string status;
    contract::UtcTimestamp started_at_utc;
    std::optional<contract::UtcTimestamp> finished_at_utc;
    std::uint64_t files_checked = 0;
    std::uint64_t files_repaired = 0;
    std::optional<std::string> error_kind;
    std::optional<std::string> error_message;

    friend bool operator==(const RepairHistoryRecord&, const RepairHistoryRecord&) = default;
};

// A record for a repair that starts now: a new UUIDv4 id, status "started", no finish, counters 0.
// Writes nothing.
RepairHistoryRecord new_repair_history_record(std::optional<contract::SemanticVersion> release_version);

}  // namespace zorvek::core
