/*
 * Formats the current wall-clock time as UTC timestamp text, returning the Unix epoch text when
 * reading the clock, converting or formatting fails.
 */
#include <time.h>

#include "zorvek/contract/value_types.hpp"

namespace zorvek::contract {

std::string now_utc_rfc3339() {
    static constexpr const char* kFallback = "1970-01-01T00:00:00Z";
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return kFallback;
    }
    const auto value = utc_date_time_from_unix(static_cast<std::int64_t>(now.tv_sec),
                                               static_cast<std::uint32_t>(now.tv_nsec));
    if (!value) {
        return kFallback;
    }
    auto text = format_utc_timestamp(*value);
    return text.ok() ? std::move(text).value() : std::string(kFallback);
}

}  // namespace zorvek::contract
