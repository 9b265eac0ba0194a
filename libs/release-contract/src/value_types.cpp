/*
 * Builds the checked value types from text or from fields. A SHA-256 digest must be 64 hex
 * characters and is stored in lower case. A timestamp text goes through parse_utc_timestamp and
 * then through format_utc_timestamp, so from_date_time stores only the canonical text. A managed
 * path must pass validate_relative_path. Unix seconds are split into civil UTC fields.
 */
#include "zorvek/contract/value_types.hpp"

#include <cstdint>

#include "civil_date.hpp"

namespace zorvek::contract {

namespace {

bool is_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

ContractError timestamp_format_error() {
    return ContractError{ContractErrorCode::InvalidManifest, "UTC timestamp could not be formatted"};
}

}  // namespace

ContractResult<Sha256Hex> Sha256Hex::from_str(std::string_view text) { return from_string(std::string(text)); }

// The length is checked first; the loop stops at the first byte that is not a hex digit, and the
// failure carries the HashMismatch code.
ContractResult<Sha256Hex> Sha256Hex::from_string(std::string text) {
    bool valid = text.size() == 64;
    for (std::size_t i = 0; valid && i < text.size(); ++i) {
        valid = is_hex_digit(text[i]);
    }
    if (!valid) {
        return fail(ContractError{ContractErrorCode::HashMismatch, "SHA-256 digest must be 64 hexadecimal characters"});
    }
    // Lower-cases only after the text is known to be valid, so "ABCD…" and "abcd…" give equal
    // values.
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return Sha256Hex(std::move(text));
}

ContractResult<std::string> format_utc_timestamp(const UtcDateTime& value) {
    // Only fields that denote a real instant of the years 0000 to 9999 have a canonical text.
    if (value.year < 0 || value.year > 9999 || value.month < 1 || value.month > 12 || value.day < 1 ||
        value.day > civil::days_in_month(value.year, value.month) || value.hour > 23 || value.minute > 59 ||
        value.second > 59 || value.nanosecond > 999'999'999) {
        return fail(timestamp_format_error());
    }
    // Written digit by digit: every stored row holds timestamps, and each one read is written again here.
    std::string text;
    // sizeof of the widest text, with its fraction and Z, is 31 including the terminator, so
    // appending never reallocates.
    text.reserve(sizeof "0000-00-00T00:00:00.000000000Z");
    text.append("0000-00-00T00:00:00");
    // Writes `width` digits right to left, ending at index `last`; a year of 987 written at (3, 4)
    // fills "0987".
    const auto put = [&text](std::size_t last, std::uint32_t number, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            text[last - i] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
    };
    put(3, static_cast<std::uint32_t>(value.year), 4);
    put(6, value.month, 2);
    put(9, value.day, 2);
    put(12, value.hour, 2);
    put(15, value.minute, 2);
    put(18, value.second, 2);
    if (value.nanosecond != 0) {
        // Nine digits of fraction, without the zeros at its end.
        char fraction[9];
        std::uint32_t rest = value.nanosecond;
        for (int i = 8; i >= 0; --i) {
            fraction[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        std::size_t digits = 9;
        // nanosecond is nonzero, so some digit is not '0' and this loop stops; 500000000 leaves
        // one digit and gives ".5".
        while (fraction[digits - 1] == '0') {
            --digits;
        }
        text += '.';
        text.append(fraction, digits);
    }
    text += 'Z';
    return text;
}

// The parsed fields are written out again, so "…t10:00:00.500+00:00" is stored as "…T10:00:00.5Z".
ContractResult<UtcTimestamp> UtcTimestamp::from_str(std::string_view text) {
    auto parsed = parse_utc_timestamp(text);
    if (!parsed.ok()) {
        return std::move(parsed).failure();
    }
    return from_date_time(parsed.value());
}

ContractResult<UtcTimestamp> UtcTimestamp::from_string(std::string text) { return from_str(text); }

ContractResult<UtcTimestamp> UtcTimestamp::from_date_time(const UtcDateTime& value) {
    auto text = format_utc_timestamp(value);
    if (!text.ok()) {
        return std::move(text).failure();
    }
    return UtcTimestamp(std::move(text).value());
}

ContractResult<ManagedPath> ManagedPath::from_string(std::string text) {
    ZORVEK_TRY(validate_relative_path(text));
    return ManagedPath(std::move(text));
}

std::optional<UtcDateTime> utc_date_time_from_unix(std::int64_t seconds, std::uint32_t nanosecond) {
    if (nanosecond > 999'999'999) {
        return std::nullopt;
    }
    // floor_div keeps second_of_day within 0 to 86399 for negative input: -1 gives day -1 and
    // second 86399, which is 23:59:59 of the day before the epoch.
    const std::int64_t days = civil::floor_div(seconds, 86'400);
    const std::int64_t second_of_day = seconds - days * 86'400;
    const civil::Date date = civil::civil_from_days(days);
    // A day count from a 64-bit seconds value can give a year that does not fit UtcDateTime::year.
    if (date.year < INT32_MIN || date.year > INT32_MAX) {
        return std::nullopt;
    }
    UtcDateTime value;
    value.year = static_cast<std::int32_t>(date.year);
    value.month = static_cast<std::uint8_t>(date.month);
    value.day = static_cast<std::uint8_t>(date.day);
    value.hour = static_cast<std::uint8_t>(second_of_day / 3600);
    value.minute = static_cast<std::uint8_t>(second_of_day / 60 % 60);
    value.second = static_cast<std::uint8_t>(second_of_day % 60);
    value.nanosecond = nanosecond;
    return value;
}

}  // namespace zorvek::contract
