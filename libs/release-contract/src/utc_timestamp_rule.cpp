// The RFC 3339 reader of the contract: a fixed-width date and time, any single ASCII separator,
// an optional fraction of any length, and Z/z or a numeric offset that must be zero.
#include <cstdint>

#include "civil_date.hpp"
#include "zorvek/contract/text_rules.hpp"

namespace zorvek::contract {

namespace {

ContractError not_rfc3339() {
    return ContractError{ContractErrorCode::InvalidManifest, "timestamp must be RFC3339"};
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A cursor over the text that reads fixed-width fields; every read fails past the end.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool digits(std::size_t count, unsigned& value) {
        if (text_.size() - pos_ < count) {
            return false;
        }
        unsigned result = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (!is_digit(c)) {
                return false;
            }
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

struct ParsedTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;
    int offset_sign = 1;
    unsigned offset_hours = 0, offset_minutes = 0;
};

// Reads the whole text by the grammar; ranges are checked except for the leap second.
bool read_fields(std::string_view text, ParsedTime& t) {
    Cursor in(text);
    if (!in.digits(4, t.year) || !in.literal('-') || !in.digits(2, t.month) || !in.literal('-') ||
        !in.digits(2, t.day)) {
        return false;
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > civil::days_in_month(t.year, t.month)) {
        return false;
    }
    char separator = 0;
    if (!in.peek(separator) || static_cast<unsigned char>(separator) > 0x7F) {
        return false;
    }
    in.advance();
    if (!in.digits(2, t.hour) || !in.literal(':') || !in.digits(2, t.minute) || !in.literal(':') ||
        !in.digits(2, t.second)) {
        return false;
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 60) {
        return false;
    }
    if (in.literal('.')) {
        std::size_t count = 0;
        char c = 0;
        while (in.peek(c) && is_digit(c)) {
            if (count < 9) {
                t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(c - '0');
            }
            ++count;
            in.advance();
        }
        if (count == 0) {
            return false;
        }
        for (std::size_t i = count; i < 9; ++i) {
            t.nanosecond *= 10;
        }
    }
    char zone = 0;
    if (!in.peek(zone)) {
        return false;
    }
    in.advance();
    if (zone == '+' || zone == '-') {
        t.offset_sign = zone == '-' ? -1 : 1;
        if (!in.digits(2, t.offset_hours) || !in.literal(':') || !in.digits(2, t.offset_minutes)) {
            return false;
        }
        if (t.offset_hours > 23 || t.offset_minutes > 59) {
            return false;
        }
    } else if (zone != 'Z' && zone != 'z') {
        return false;
    }
    return in.at_end();
}

// A second of 60 stands only at 23:59:60 UTC on the last day of a month.
bool is_allowed_leap_second(const ParsedTime& t) {
    const std::int64_t local_minutes = static_cast<std::int64_t>(t.hour) * 60 + t.minute;
    const std::int64_t offset = t.offset_sign * static_cast<std::int64_t>(t.offset_hours * 60 + t.offset_minutes);
    const std::int64_t utc_minutes = local_minutes - offset;
    const std::int64_t day_shift = civil::floor_div(utc_minutes, 24 * 60);
    if (utc_minutes - day_shift * 24 * 60 != 23 * 60 + 59) {
        return false;
    }
    const std::int64_t local_days = civil::days_from_civil(civil::Date{t.year, t.month, t.day});
    const civil::Date utc_date = civil::civil_from_days(local_days + day_shift);
    return utc_date.day == civil::days_in_month(utc_date.year, utc_date.month);
}

}  // namespace

ContractResult<UtcDateTime> parse_utc_timestamp(std::string_view text) {
    ParsedTime t;
    if (!read_fields(text, t)) {
        return fail(not_rfc3339());
    }
    if (t.second == 60) {
        if (!is_allowed_leap_second(t)) {
            return fail(not_rfc3339());
        }
    }
    if (t.offset_hours != 0 || t.offset_minutes != 0) {
        return fail(ContractError{ContractErrorCode::InvalidManifest, "timestamp offset must be UTC"});
    }
    UtcDateTime value;
    value.year = static_cast<std::int32_t>(t.year);
    value.month = static_cast<std::uint8_t>(t.month);
    value.day = static_cast<std::uint8_t>(t.day);
    value.hour = static_cast<std::uint8_t>(t.hour);
    value.minute = static_cast<std::uint8_t>(t.minute);
    if (t.second == 60) {
        // Leap seconds are not counted: the last representable instant of the minute stands in.
        value.second = 59;
        value.nanosecond = 999'999'999;
    } else {
        value.second = static_cast<std::uint8_t>(t.second);
        value.nanosecond = t.nanosecond;
    }
    return value;
}

}  // namespace zorvek::contract
