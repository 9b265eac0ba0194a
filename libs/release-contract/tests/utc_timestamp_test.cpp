#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "conformance_data.hpp"
#include "zorvek/contract/text_rules.hpp"
#include "zorvek/contract/value_types.hpp"

namespace zorvek::contract {
namespace {

constexpr const char* kNotRfc3339 = "timestamp must be RFC3339";
constexpr const char* kNotUtc = "timestamp offset must be UTC";

TEST(UtcTimestampRule, ReturnsTheFieldsOfTheInstant) {
    const auto parsed = parse_utc_timestamp("2025-03-01T10:04:05.5+00:00");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), (UtcDateTime{2025, 3, 1, 10, 4, 5, 500'000'000}));
}

TEST(UtcTimestampRule, CanonicalTextOfAcceptedTimes) {
    struct Case {
        std::string input;
        const char* canonical;
    };
    const Case cases[] = {
        {"2025-03-01T10:00:00Z", "2025-03-01T10:00:00Z"},
        {"2025-03-01T10:00:00+00:00", "2025-03-01T10:00:00Z"},
        {"2025-03-01T10:00:00-00:00", "2025-03-01T10:00:00Z"},
        {"2025-03-01 10:00:00.500z", "2025-03-01T10:00:00.5Z"},
        {"2025-03-01t10:00:00z", "2025-03-01T10:00:00Z"},
        {"2025-03-01x10:00:00Z", "2025-03-01T10:00:00Z"},         // any single ASCII separator
        {std::string("2025-03-01\0" "10:00:00Z", 20), "2025-03-01T10:00:00Z"},
        {"2025-03-01T10:00:00.000Z", "2025-03-01T10:00:00Z"},      // a fraction of zeros disappears
        {"2025-03-01T10:00:00.120Z", "2025-03-01T10:00:00.12Z"},
        {"2025-03-01T10:00:00.000000001Z", "2025-03-01T10:00:00.000000001Z"},
        {"2025-03-01T10:00:00.1234567891Z", "2025-03-01T10:00:00.123456789Z"},  // tenth digit dropped
        {"1985-04-12T00:59:59.999999999999999Z", "1985-04-12T00:59:59.999999999Z"},
        {"2025-03-01T10:00:00.0000000009Z", "2025-03-01T10:00:00Z"},
        {"1998-12-31T23:59:60Z", "1998-12-31T23:59:59.999999999Z"},  // leap second
        {"2016-12-31T23:59:60.25Z", "2016-12-31T23:59:59.999999999Z"},
        {"2015-06-30T23:59:60+00:00", "2015-06-30T23:59:59.999999999Z"},
        {"2024-02-29T23:59:60Z", "2024-02-29T23:59:59.999999999Z"},  // last day of a leap February
        {"2023-02-28T23:59:60Z", "2023-02-28T23:59:59.999999999Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
        {"0000-02-29T00:00:00Z", "0000-02-29T00:00:00Z"},            // year 0 is a leap year
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
    };
    for (const auto& c : cases) {
        const auto timestamp = UtcTimestamp::from_str(c.input);
        ASSERT_TRUE(timestamp.ok()) << c.input << ": " << timestamp.error().message;
        EXPECT_EQ(timestamp.value().as_str(), c.canonical) << c.input;
        // The canonical text reads back as itself.
        EXPECT_EQ(UtcTimestamp::from_string(timestamp.value().as_str()).value(), timestamp.value());
    }
}

TEST(UtcTimestampRule, RefusesWithTheRuleMessage) {
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {"", kNotRfc3339},
        {"2025-03-01", kNotRfc3339},
        {"2025-03-01T10:00:00Z ", kNotRfc3339},
        {" 2025-03-01T10:00:00Z", kNotRfc3339},
        {"2025-03-01T10:00:00Z\n", kNotRfc3339},
        {"2025-03-01T10:00:00", kNotRfc3339},
        {"2025-03-01T10:00Z", kNotRfc3339},
        {"2025-03-01T10:00:00.Z", kNotRfc3339},
        {"2025-03-01T10:00:00,5Z", kNotRfc3339},
        {"2025-02-30T10:00:00Z", kNotRfc3339},
        {"2023-02-29T10:00:00Z", kNotRfc3339},
        {"1900-02-29T10:00:00Z", kNotRfc3339},
        {"2025-00-01T10:00:00Z", kNotRfc3339},
        {"2025-13-01T10:00:00Z", kNotRfc3339},
        {"2025-04-31T10:00:00Z", kNotRfc3339},
        {"2025-03-00T10:00:00Z", kNotRfc3339},
        {"2025-03-01T24:00:00Z", kNotRfc3339},
        {"2025-03-01T10:60:00Z", kNotRfc3339},
        {"2025-03-01T10:00:61Z", kNotRfc3339},
        {"2025-3-01T10:00:00Z", kNotRfc3339},
        {"12025-03-01T10:00:00Z", kNotRfc3339},
        {"+2025-03-01T10:00:00Z", kNotRfc3339},
        {"2025-03-01TT10:00:00Z", kNotRfc3339},
        {"2025-03-01\xC3\xA9" "10:00:00Z", kNotRfc3339},  // a separator must be one ASCII character
        {"2025-03-01T10:00:00+0000", kNotRfc3339},
        {"2025-03-01T10:00:00+00", kNotRfc3339},
        {"2025-03-01T10:00:00+00:00Z", kNotRfc3339},
        {"2025-03-01T10:00:00 +00:00", kNotRfc3339},
        {"2025-03-01T10:00:00+24:00", kNotRfc3339},
        {"2025-03-01T10:00:00+00:60", kNotRfc3339},
        {"2025-03-01T10:00:00\xE2\x88\x92" "00:00", kNotRfc3339},  // U+2212 MINUS SIGN
        {"2025-03-01T10:00:00UTC", kNotRfc3339},
        {"2025-03-01T10:00:60Z", kNotRfc3339},             // leap second at the wrong time
        {"1998-12-31T23:58:60Z", kNotRfc3339},
        {"1998-12-30T23:59:60Z", kNotRfc3339},             // not the last day of the month
        {"2024-02-28T23:59:60Z", kNotRfc3339},
        {"1998-12-31T23:59:60+01:00", kNotRfc3339},        // 22:59:60 in UTC
        {"2024-02-28T20:59:60-03:00", kNotRfc3339},        // 23:59:60 UTC, but not on the last day
        {"2025-03-01T10:00:00+03:00", kNotUtc},
        {"2025-03-01T10:00:00-00:01", kNotUtc},
        {"1937-01-01T12:00:27.87+00:20", kNotUtc},
        {"2025-03-01x10:00:00+01:00", kNotUtc},
        {"1998-12-31T15:59:60.123-08:00", kNotUtc},        // a leap second in UTC, then the offset
        {"2025-03-01T00:59:60+01:00", kNotUtc},            // 2025-02-28T23:59:60 in UTC
        {"2024-02-29T23:29:60-00:30", kNotUtc},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_utc_timestamp(c.input);
        ASSERT_FALSE(parsed.ok()) << c.input;
        EXPECT_EQ(parsed.error(), (ContractError{ContractErrorCode::InvalidManifest, c.message})) << c.input;
        const auto timestamp = UtcTimestamp::from_str(c.input);
        ASSERT_FALSE(timestamp.ok()) << c.input;
        EXPECT_EQ(timestamp.error(), parsed.error());
    }
}

TEST(UtcTimestampFormat, WritesOnlyRealInstantsOfFourDigitYears) {
    EXPECT_EQ(format_utc_timestamp({2026, 12, 14, 22, 10, 45, 123'456'700}).value(), "2026-12-14T22:10:45.1234567Z");
    EXPECT_EQ(format_utc_timestamp({7, 1, 2, 3, 4, 5, 0}).value(), "0007-01-02T03:04:05Z");
    const ContractError unformattable{ContractErrorCode::InvalidManifest, "UTC timestamp could not be formatted"};
    const UtcDateTime refused[] = {
        {10000, 1, 1, 0, 0, 0, 0}, {-1, 12, 31, 23, 59, 59, 0}, {2025, 13, 1, 0, 0, 0, 0},
        {2025, 2, 29, 0, 0, 0, 0}, {2025, 1, 1, 24, 0, 0, 0},   {2025, 1, 1, 0, 0, 60, 0},
        {2025, 1, 1, 0, 0, 0, 1'000'000'000},
    };
    for (const auto& value : refused) {
        const auto text = format_utc_timestamp(value);
        ASSERT_FALSE(text.ok()) << value.year << '-' << int(value.month) << '-' << int(value.day);
        EXPECT_EQ(text.error(), unformattable);
        EXPECT_EQ(UtcTimestamp::from_date_time(value).error(), unformattable);
    }
}

TEST(UtcClock, ConvertsUnixTimeAlsoBefore1970) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanosecond;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00Z"},
        {-1, 0, "1969-12-31T23:59:59Z"},
        {-1, 500'000'000, "1969-12-31T23:59:59.5Z"},
        {-86'400, 0, "1969-12-31T00:00:00Z"},
        {-86'401, 0, "1969-12-30T23:59:59Z"},
        {951'782'400, 0, "2000-02-29T00:00:00Z"},
        {1'709'164'800, 0, "2024-02-29T00:00:00Z"},
        {-2'203'891'200, 0, "1900-03-01T00:00:00Z"},
        {-62'167'219'200, 0, "0000-01-01T00:00:00Z"},
        {253'402'300'799, 999'999'999, "9999-12-31T23:59:59.999999999Z"},
        {1'765'781'445, 123'456'700, "2025-12-15T06:50:45.1234567Z"},
    };
    for (const auto& c : cases) {
        const auto value = utc_date_time_from_unix(c.seconds, c.nanosecond);
        ASSERT_TRUE(value.has_value()) << c.seconds;
        EXPECT_EQ(format_utc_timestamp(*value).value(), c.text) << c.seconds;
    }
    // Outside the four-digit years there is a date but no canonical text.
    EXPECT_FALSE(format_utc_timestamp(*utc_date_time_from_unix(-62'167'219'201, 0)).ok());
    EXPECT_FALSE(format_utc_timestamp(*utc_date_time_from_unix(253'402'300'800, 0)).ok());
    EXPECT_FALSE(utc_date_time_from_unix(0, 1'000'000'000).has_value());
    EXPECT_FALSE(utc_date_time_from_unix(INT64_MAX, 0).has_value());
    EXPECT_FALSE(utc_date_time_from_unix(INT64_MIN, 0).has_value());
}

TEST(UtcClock, NowIsACanonicalTimestampOfTheRunningClock) {
    const std::string before = now_utc_rfc3339();
    const std::string after = now_utc_rfc3339();
    for (const auto& text : {before, after}) {
        const auto timestamp = UtcTimestamp::from_str(text);
        ASSERT_TRUE(timestamp.ok()) << text;
        EXPECT_EQ(timestamp.value().as_str(), text);  // already canonical
        EXPECT_GE(text.substr(0, 4), "2025") << text;
    }
    // The clock does not run backwards between the two readings.
    const auto key = [](const std::string& text) {
        const UtcDateTime t = parse_utc_timestamp(text).value();
        return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond);
    };
    EXPECT_LE(key(before), key(after)) << before << " then " << after;
}

// The public RFC 3339 cases judge general RFC 3339 validity, while the contract accepts only a zero
// offset: a case its source finds valid must pass when its offset is zero and fail with the offset
// message otherwise; a case its source refuses must fail with "timestamp must be RFC3339". The cases
// where the contract's rule and a source part ways are listed with the reason.
struct SharedCaseOutcome {
    bool accepted = false;
    const char* message = nullptr;  // when refused
};

void expect_outcome(const std::string& input, const SharedCaseOutcome& expected, const std::string& origin) {
    const auto parsed = parse_utc_timestamp(input);
    if (expected.accepted) {
        EXPECT_TRUE(parsed.ok()) << origin << ": " << input << ": " << parsed.error().message;
        return;
    }
    ASSERT_FALSE(parsed.ok()) << origin << ": " << input;
    EXPECT_EQ(parsed.error().message, expected.message) << origin << ": " << input;
    EXPECT_EQ(parsed.error().code, ContractErrorCode::InvalidManifest);
}

bool has_zero_offset(const std::string& input) {
    const std::string_view text = input;
    return text.ends_with("Z") || text.ends_with("z") || text.ends_with("+00:00") || text.ends_with("-00:00");
}

TEST(UtcTimestampRule, SharedDateTimeCases) {
    const auto document = testing::load_conformance_json("rfc3339/rfc3339_cases.json");
    ASSERT_TRUE(document.ok()) << json::format_error(document.error());
    const json::Value* cases = testing::member(document.value(), "date_time");
    ASSERT_NE(cases, nullptr);
    ASSERT_GE(cases->elements.size(), 20u);
    for (const auto& c : cases->elements) {
        const std::string input = testing::member(c, "input")->text;
        const bool valid = testing::member(c, "valid")->boolean;
        SharedCaseOutcome expected;
        if (valid) {
            expected = has_zero_offset(input) ? SharedCaseOutcome{true} : SharedCaseOutcome{false, kNotUtc};
        } else {
            expected = SharedCaseOutcome{false, kNotRfc3339};
        }
        expect_outcome(input, expected, "date_time");
    }
}

TEST(UtcTimestampRule, SharedDateOnlyCasesCheckTheCalendar) {
    const auto document = testing::load_conformance_json("rfc3339/rfc3339_cases.json");
    ASSERT_TRUE(document.ok()) << json::format_error(document.error());
    const json::Value* cases = testing::member(document.value(), "date_only");
    ASSERT_NE(cases, nullptr);
    ASSERT_GE(cases->elements.size(), 50u);
    // Two cases are refused by the source as dates because they carry a time of day; as timestamps
    // the contract accepts them (the second with a blank as its separator).
    const std::set<std::string> full_timestamps = {"2020-11-28T23:55:45Z", "2020-01-01 00:00:00Z"};
    std::size_t full_timestamps_seen = 0;
    for (const auto& c : cases->elements) {
        const std::string input = testing::member(c, "input")->text;
        const bool valid = testing::member(c, "valid")->boolean;
        if (full_timestamps.contains(input)) {
            ++full_timestamps_seen;
            expect_outcome(input, {true}, "date_only (a full timestamp)");
            continue;
        }
        // A date alone is no timestamp; with a time of day after it, it passes exactly when the date
        // is valid (no invalid date text can be completed into a valid timestamp by this suffix).
        expect_outcome(input, {false, kNotRfc3339}, "date_only");
        expect_outcome(input + "T00:00:00Z", valid ? SharedCaseOutcome{true} : SharedCaseOutcome{false, kNotRfc3339},
                       "date_only + time");
    }
    EXPECT_EQ(full_timestamps_seen, full_timestamps.size());
}

TEST(UtcTimestampRule, SharedParserCasesWithTheirFields) {
    const std::string minus_sign = "\xE2\x88\x92";  // U+2212 MINUS SIGN
    // Where the contract and the source disagree.
    const std::map<std::string, SharedCaseOutcome> exceptions = {
        // The source refuses '_' between date and time; the contract allows any single ASCII
        // character there, so only the -08:00 offset refuses the text.
        {"2015-01-20_17:35:20-08:00", {false, kNotUtc}},
    };
    const auto document = testing::load_conformance_json("rfc3339/rfc3339_cases.json");
    ASSERT_TRUE(document.ok()) << json::format_error(document.error());
    const json::Value* cases = testing::member(document.value(), "chrono_parse_from_rfc3339");
    ASSERT_NE(cases, nullptr);
    ASSERT_GE(cases->elements.size(), 40u);
    std::size_t exceptions_seen = 0;
    for (const auto& c : cases->elements) {
        const std::string input = testing::member(c, "input")->text;
        const bool ok = testing::member(c, "ok")->boolean;
        if (const auto found = exceptions.find(input); found != exceptions.end()) {
            ++exceptions_seen;
            expect_outcome(input, found->second, "chrono (exception)");
            continue;
        }
        if (!ok) {
            expect_outcome(input, {false, kNotRfc3339}, "chrono");
            continue;
        }
        if (input.find(minus_sign) != std::string::npos) {
            // The source also takes U+2212 MINUS SIGN as the offset's sign; RFC 3339's grammar has
            // only the ASCII signs, and so has the contract.
            expect_outcome(input, {false, kNotRfc3339}, "chrono (U+2212)");
            continue;
        }
        const json::Value& fields = *testing::member(c, "expected");
        const auto field = [&](std::string_view name) { return std::stoll(testing::member(fields, name)->text); };
        const bool zero_offset = field("offset_seconds") == 0;
        expect_outcome(input, zero_offset ? SharedCaseOutcome{true} : SharedCaseOutcome{false, kNotUtc}, "chrono");
        // The fields of the local time are what the contract reads once the offset is zero.
        const std::string as_utc = zero_offset ? input : input.substr(0, input.size() - 6) + "Z";
        const auto parsed = parse_utc_timestamp(as_utc);
        ASSERT_TRUE(parsed.ok()) << as_utc;
        EXPECT_EQ(parsed.value(),
                  (UtcDateTime{static_cast<std::int32_t>(field("year")), static_cast<std::uint8_t>(field("month")),
                               static_cast<std::uint8_t>(field("day")), static_cast<std::uint8_t>(field("hour")),
                               static_cast<std::uint8_t>(field("minute")), static_cast<std::uint8_t>(field("second")),
                               static_cast<std::uint32_t>(field("nanosecond"))}))
            << as_utc;
    }
    EXPECT_EQ(exceptions_seen, exceptions.size());
}

}  // namespace
}  // namespace zorvek::contract
