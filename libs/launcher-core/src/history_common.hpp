#pragma once

// What the update history and the repair history share: the start time of a new record, the two counters
// of a row in their stored form, and the values a finish writes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/database.hpp"
#include "zorvek/core/error.hpp"

namespace zorvek::core::detail {

// The start time of a new history record: the current time, read back through its value type.
inline contract::UtcTimestamp history_start_time() {
    auto parsed = contract::UtcTimestamp::from_string(contract::now_utc_rfc3339());
    if (parsed.ok()) {
        return std::move(parsed).value();
    }
    return contract::UtcTimestamp::from_str("1970-01-01T00:00:00Z").value();
}

// The two counters of a history row, in column order: bytes downloaded and files changed of an update,
// files checked and files repaired of a repair.
template <class T>
struct HistoryCounters {
    T first = 0;
    T second = 0;
};

// Both counters through one conversion, first then second; the first that fails ends it.
template <class To, class From, class Convert>
CoreResult<HistoryCounters<To>> convert_counters(From first, From second, Convert convert) {
    auto converted_first = convert(first);
    if (!converted_first.ok()) {
        return std::move(converted_first).failure();
    }
    auto converted_second = convert(second);
    if (!converted_second.ok()) {
        return std::move(converted_second).failure();
    }
    return HistoryCounters<To>{converted_first.value(), converted_second.value()};
}

// The counters as signed INTEGERs; a value too large for SQLite fails (`database.convert`).
inline CoreResult<HistoryCounters<std::int64_t>> counters_to_sqlite(std::uint64_t first, std::uint64_t second) {
    return convert_counters<std::int64_t>(first, second, u64_to_sqlite_integer);
}

// Stored counters read back; a negative one fails (`database.convert`).
inline CoreResult<HistoryCounters<std::uint64_t>> counters_from_sqlite(std::int64_t first, std::int64_t second) {
    return convert_counters<std::uint64_t>(first, second, sqlite_integer_to_u64);
}

// What finishing a history row writes besides its id and status.
struct HistoryFinish {
    std::string finished_at_utc;
    HistoryCounters<std::int64_t> counters;
    std::optional<std::string> error_kind;     // the code of the error's kind
    std::optional<std::string> error_message;  // the error's user message, not its diagnostic
};

// Takes the finish time, then converts the counters (nothing is written when one is too large), then takes
// the error columns: both NULL without an error.
inline CoreResult<HistoryFinish> history_finish(const LauncherError* error, std::uint64_t first_counter,
                                                std::uint64_t second_counter) {
    HistoryFinish finish;
    finish.finished_at_utc = contract::now_utc_rfc3339();
    auto counters = counters_to_sqlite(first_counter, second_counter);
    if (!counters.ok()) {
        return std::move(counters).failure();
    }
    finish.counters = counters.value();
    if (error != nullptr) {
        finish.error_kind = std::string(error_kind_code(error->kind));
        finish.error_message = error->user_message;
    }
    return finish;
}

}  // namespace zorvek::core::detail
