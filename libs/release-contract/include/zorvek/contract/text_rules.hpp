#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zorvek/contract/contract_error.hpp"

namespace zorvek::contract {

// A point in time in UTC, as read from RFC 3339 text with a zero offset.
struct UtcDateTime {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;

    friend bool operator==(const UtcDateTime&, const UtcDateTime&) = default;
};

// A safe relative file path of the game; fails with PathNotAllowed.
zorvek::Result<void, ContractError> validate_relative_path(std::string_view text);

// An absolute http(s) URL with a host and no credentials; messages begin with `field_name`.
zorvek::Result<void, ContractError> validate_http_url(std::string_view text, std::string_view field_name);

// RFC 3339 date-time text as written, before any rule on its offset or on a leap second.
struct Rfc3339Fields {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    // 60 only for a leap second.
    std::uint8_t second = 0;
    // From the first nine digits of the fraction.
    std::uint32_t nanosecond = 0;
    // The digits written after ".", 0 without a fraction.
    std::size_t fraction_digits = 0;
    // The one character between the date and the time.
    char separator = 'T';
    // East of UTC positive; "Z" and "-00:00" are zero.
    std::int32_t offset_seconds = 0;
};

// Reads RFC 3339 by its grammar: fixed-width fields in range (an existing date, seconds to 60), any
// single ASCII separator, a fraction of any length, then Z/z or a numeric offset; nothing else.
std::optional<Rfc3339Fields> read_rfc3339(std::string_view text);

// RFC 3339 date and time whose offset is zero.
ContractResult<UtcDateTime> parse_utc_timestamp(std::string_view text);

// Whether a text carries private key material or a secret assignment.
bool contains_secret_material(std::string_view text);

}  // namespace zorvek::contract
