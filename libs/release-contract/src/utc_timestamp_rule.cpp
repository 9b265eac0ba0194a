// The RFC 3339 reader of the contract: a fixed-width date and time, any single ASCII separator,
// an optional fraction of any length, and Z/z or a numeric offset that must be zero.
#include <cstdint>
#include <optional>

#include "civil_date.hpp"
#include "zorvek/contract/text_rules.hpp"

namespace zorvek::contract {

namespace {

// The one error text for every malformed timestamp, so a caller never learns which field failed;
// only a nonzero offset gets its own text, in parse_utc_timestamp.
ContractError not_rfc3339() {
    return ContractError{ContractErrorCode::InvalidManifest, "timestamp must be RFC3339"};
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A cursor over the text that reads fixed-width fields; every read fails past the end.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Reads exactly `count` decimal digits as one number, for example "07" as 7; on failure
    // neither pos_ nor `value` changes, because pos_ moves only after all digits are checked.
    bool digits(std::size_t count, unsigned& value) {
        // pos_ never exceeds the text size, so this subtraction cannot wrap; it fails when fewer
        // than `count` bytes remain.
        if (text_.size() - pos_ < count) {
            return false;
        }
        unsigned result = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (!is_digit(c)) {
                return false;
            }
            // Callers ask for at most four digits, so the result stays below 10000.
            result = result * 10 + static_cast<unsigned>(c - '0');
        }
        pos_ += count;
        value = result;
        return true;
    }

    bool literal(char expected) {
        if (pos_ < text_.size() && text_[pos_] == expected) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool peek(char& c) const {
        if (pos_ >= text_.size()) {
            return false;
        }
        c = text_[pos_];
        return true;
    }

    void advance() { ++pos_; }
    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A second of 60 stands only at 23:59:60 UTC on the last day of a month.
bool is_allowed_leap_second(const Rfc3339Fields& t) {
    // Turns the local wall time into minutes in UTC by taking away the offset: 01:59 at +02:00
    // gives 119 - 120 = -1.
    const std::int64_t local_minutes = static_cast<std::int64_t>(t.hour) * 60 + t.minute;
    const std::int64_t utc_minutes = local_minutes - t.offset_seconds / 60;
    // floor_div rounds toward minus infinity, so -1 minute gives day_shift -1 and a remainder of
    // 1439, which is 23:59 on the day before.
    const std::int64_t day_shift = civil::floor_div(utc_minutes, 24 * 60);
    if (utc_minutes - day_shift * 24 * 60 != 23 * 60 + 59) {
        return false;
    }
    // The local date moved by day_shift is the UTC date; a local 1st of a month at 00:59+01:00
    // lands on the last day of the month before and is allowed.
    const std::int64_t local_days = civil::days_from_civil(civil::Date{t.year, t.month, t.day});
    const civil::Date utc_date = civil::civil_from_days(local_days + day_shift);
    return utc_date.day == civil::days_in_month(utc_date.year, utc_date.month);
}

}  // namespace

std::optional<Rfc3339Fields> read_rfc3339(std::string_view text) {
    Cursor in(text);
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') || !in.digits(2, day)) {
        return std::nullopt;
    }
    // The day is checked against the length of that month in that year, so a 30th of February
    // fails before the time is read.
    if (month < 1 || month > 12 || day < 1 || day > civil::days_in_month(year, month)) {
        return std::nullopt;
    }
    Rfc3339Fields t;
    // Any ASCII byte is taken as the date-time separator and kept in t.separator; a byte above
    // 0x7F fails.
    if (!in.peek(t.separator) || static_cast<unsigned char>(t.separator) > 0x7F) {
        return std::nullopt;
    }
    in.advance();
    if (!in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) || !in.literal(':') || !in.digits(2, second)) {
        return std::nullopt;
    }
    // A second of 60 passes here; whether it may stand is decided later, once the offset is known.
    if (hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    if (in.literal('.')) {
        char c = 0;
        while (in.peek(c) && is_digit(c)) {
            // Digits past the ninth are counted but dropped, so a longer fraction is cut off, not
            // rounded.
            if (t.fraction_digits < 9) {
                t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(c - '0');
            }
            ++t.fraction_digits;
            in.advance();
        }
        // A dot with no digits after it fails.
        if (t.fraction_digits == 0) {
            return std::nullopt;
        }
        // Scales the digits read to nanoseconds: ".5" reads as 5 and becomes 500000000.
        for (std::size_t i = t.fraction_digits; i < 9; ++i) {
            t.nanosecond *= 10;
        }
    }
    char zone = 0;
    if (!in.peek(zone)) {
        return std::nullopt;
    }
    in.advance();
    if (zone == '+' || zone == '-') {
        unsigned offset_hours = 0, offset_minutes = 0;
        if (!in.digits(2, offset_hours) || !in.literal(':') || !in.digits(2, offset_minutes)) {
            return std::nullopt;
        }
        // Any offset up to 23:59 is read here; parse_utc_timestamp refuses all but zero, and
        // "-00:00" gives 0 just as Z does.
        if (offset_hours > 23 || offset_minutes > 59) {
            return std::nullopt;
        }
        t.offset_seconds = (zone == '-' ? -1 : 1) * static_cast<std::int32_t>(offset_hours * 3600 + offset_minutes * 60);
    } else if (zone != 'Z' && zone != 'z') {
        return std::nullopt;
    }
    // Any byte after the zone fails the whole text.
    if (!in.at_end()) {
        return std::nullopt;
    }
    // These casts lose nothing: four digits keep the year below 10000, and every other field was
    // range-checked above.
    t.year = static_cast<std::int32_t>(year);
    t.month = static_cast<std::uint8_t>(month);
    t.day = static_cast<std::uint8_t>(day);
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
    t.second = static_cast<std::uint8_t>(second);
    return t;
}

ContractResult<UtcDateTime> parse_utc_timestamp(std::string_view text) {
    const std::optional<Rfc3339Fields> read = read_rfc3339(text);
    if (!read) {
        return fail(not_rfc3339());
    }
    const Rfc3339Fields& t = *read;
    // The leap-second check runs before the offset check, so a second of 60 on a wrong minute is
    // reported as not RFC 3339 even when the offset is also nonzero.
    if (t.second == 60 && !is_allowed_leap_second(t)) {
        return fail(not_rfc3339());
    }
    if (t.offset_seconds != 0) {
        return fail(ContractError{ContractErrorCode::InvalidManifest, "timestamp offset must be UTC"});
    }
    UtcDateTime value;
    value.year = t.year;
    value.month = t.month;
    value.day = t.day;
    value.hour = t.hour;
    value.minute = t.minute;
    if (t.second == 60) {
        // Leap seconds are not counted: the last representable instant of the minute stands in.
        value.second = 59;
        value.nanosecond = 999'999'999;
    } else {
        value.second = t.second;
        value.nanosecond = t.nanosecond;
    }
    return value;
}

}  // namespace zorvek::contract
