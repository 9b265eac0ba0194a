#pragma once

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

// The error columns of a finished history row: the code of the error's kind and its user message.
struct HistoryErrorColumns {
    std::optional<std::string> kind;
    std::optional<std::string> message;
};

inline HistoryErrorColumns history_error_columns(const LauncherError* error) {
    if (error == nullptr) {
        return {};
    }
    return {std::string(error_kind_code(error->kind)), error->user_message};
}

inline std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return std::string_view(*text);
}

// An optional stored version or time: NULL stays absent, a text is checked by its rule.
template <class T, class Parse>
CoreResult<std::optional<T>> parse_optional(std::optional<std::string> text, Parse parse) {
    if (!text) {
        return std::optional<T>();
    }
    auto parsed = parse(std::move(*text));
    if (!parsed.ok()) {
        return std::move(parsed).failure();
    }
    return std::optional<T>(std::move(parsed).value());
}

}  // namespace zorvek::core::detail
