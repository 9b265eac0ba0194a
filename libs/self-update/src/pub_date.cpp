#include "zorvek/selfupdate/pub_date.hpp"

#include <cstdio>
#include <cstdlib>

namespace zorvek::selfupdate {

namespace {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
    if (text.size() - pos < count) {
        return false;
    }
    int result = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + (c - '0');
    }
    pos += count;
    value = result;
    return true;
}

bool literal(std::string_view text, std::size_t& pos, char expected) {
    if (pos < text.size() && text[pos] == expected) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

std::optional<OffsetDateTime> parse_pub_date(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, pos, 4, year) || !literal(text, pos, '-') || !digits(text, pos, 2, month) ||
        !literal(text, pos, '-') || !digits(text, pos, 2, day)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
        return std::nullopt;
    }
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) {
        return std::nullopt;
    }
    ++pos;
    if (!digits(text, pos, 2, hour) || !literal(text, pos, ':') || !digits(text, pos, 2, minute) ||
        !literal(text, pos, ':') || !digits(text, pos, 2, second)) {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::uint32_t nanosecond = 0;
    if (literal(text, pos, '.')) {
        std::size_t count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (++count > 9) {
                return std::nullopt;
            }
            nanosecond = nanosecond * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            ++pos;
        }
        if (count == 0) {
            return std::nullopt;
        }
        for (; count < 9; ++count) {
            nanosecond *= 10;
        }
    }
    int offset_seconds = 0;
    if (literal(text, pos, 'Z') || literal(text, pos, 'z')) {
        offset_seconds = 0;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offset_hours = 0, offset_minutes = 0;
        if (!digits(text, pos, 2, offset_hours) || !literal(text, pos, ':') || !digits(text, pos, 2, offset_minutes)) {
            return std::nullopt;
        }
        if (offset_hours > 23 || offset_minutes > 59) {
            return std::nullopt;
        }
        offset_seconds = sign * (offset_hours * 3600 + offset_minutes * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    OffsetDateTime value;
    value.year = year;
    value.month = static_cast<std::uint8_t>(month);
    value.day = static_cast<std::uint8_t>(day);
    value.hour = static_cast<std::uint8_t>(hour);
    value.minute = static_cast<std::uint8_t>(minute);
    value.second = static_cast<std::uint8_t>(second);
    value.nanosecond = nanosecond;
    value.offset_seconds = offset_seconds;
    return value;
}

std::string format_pub_date(const OffsetDateTime& value) {
    char fraction[10];
    std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(value.nanosecond % 1000000000u));
    std::string fraction_text(fraction);
    while (fraction_text.size() > 1 && fraction_text.back() == '0') {
        fraction_text.pop_back();
    }
    const int offset = std::abs(value.offset_seconds);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %u:%02u:%02u.%s %c%02d:%02d:%02d", static_cast<int>(value.year),
                  static_cast<unsigned>(value.month), static_cast<unsigned>(value.day), static_cast<unsigned>(value.hour),
                  static_cast<unsigned>(value.minute), static_cast<unsigned>(value.second), fraction_text.c_str(),
                  value.offset_seconds < 0 ? '-' : '+', offset / 3600, (offset / 60) % 60, offset % 60);
    return text;
}

}  // namespace zorvek::selfupdate
