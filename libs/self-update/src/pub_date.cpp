/*
 * Converts release-feed publication dates from RFC 3339 text into OffsetDateTime and formats them
 * back as display text.
 */
#include "zorvek/selfupdate/pub_date.hpp"

#include <cstdio>
#include <cstdlib>

#include "zorvek/contract/text_rules.hpp"

namespace zorvek::selfupdate {

std::optional<OffsetDateTime> parse_pub_date(std::string_view text) {
    const std::optional<contract::Rfc3339Fields> read = contract::read_rfc3339(text);
    // The feed's dates are narrower than the grammar: "T", "t" or a space between date and time, at
    // most nine fraction digits, no leap second.
    if (!read || (read->separator != 'T' && read->separator != 't' && read->separator != ' ') ||
        read->fraction_digits > 9 || read->second > 59) {
        return std::nullopt;
    }
    OffsetDateTime value;
    value.year = read->year;
    value.month = read->month;
    value.day = read->day;
    value.hour = read->hour;
    value.minute = read->minute;
    value.second = read->second;
    value.nanosecond = read->nanosecond;
    value.offset_seconds = read->offset_seconds;
    return value;
}

std::string format_pub_date(const OffsetDateTime& value) {
    char fraction[10];
    // The modulo keeps the value to nine digits, so the ten-byte buffer always fits. For example,
    // 500000000 prints "500000000" and trims to "5", while 0 trims to a single "0".
    std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(value.nanosecond % 1000000000u));
    std::string fraction_text(fraction);
    while (fraction_text.size() > 1 && fraction_text.back() == '0') {
        fraction_text.pop_back();
    }
    // The offset is printed as a sign plus the hours, minutes and seconds of its absolute value:
    // -19800 seconds becomes "-05:30:00". The hour of day is not zero-padded.
    const int offset = std::abs(value.offset_seconds);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %u:%02u:%02u.%s %c%02d:%02d:%02d", static_cast<int>(value.year),
                  static_cast<unsigned>(value.month), static_cast<unsigned>(value.day), static_cast<unsigned>(value.hour),
                  static_cast<unsigned>(value.minute), static_cast<unsigned>(value.second), fraction_text.c_str(),
                  value.offset_seconds < 0 ? '-' : '+', offset / 3600, (offset / 60) % 60, offset % 60);
    return text;
}

}  // namespace zorvek::selfupdate
