#pragma once

// The release date of the launcher's release feed: RFC 3339 text in, the page's date text out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvek::selfupdate {

// A date and time of day as written, with the offset from UTC it was written in.
struct OffsetDateTime {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;
    // East of UTC positive; "Z" and "-00:00" are zero.
    std::int32_t offset_seconds = 0;

    friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// RFC 3339: "YYYY-MM-DD", "T" (or "t" or one space), "hh:mm:ss", an optional fraction of 1 to 9 digits,
// then "Z", "z" or "+hh:mm" / "-hh:mm". The date must exist; seconds run to 59. Nothing else.
std::optional<OffsetDateTime> parse_pub_date(std::string_view text);

// "2025-03-01 12:00:00.0 +00:00:00": the date, the hour without a leading zero, minutes and seconds,
// the fraction as nine digits without trailing zeros (at least one), the offset as signed hours,
// minutes and seconds.
std::string format_pub_date(const OffsetDateTime& value);

}  // namespace zorvek::selfupdate
