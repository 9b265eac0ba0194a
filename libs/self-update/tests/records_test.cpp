// The page's records of the launcher's own update and the release date text.
#include <gtest/gtest.h>

#include <limits>

#include "zorvek/selfupdate/payload_download.hpp"
#include "zorvek/selfupdate/pub_date.hpp"
#include "zorvek/selfupdate/self_update_status.hpp"

namespace zorvek::selfupdate {
namespace {

// The hour loses its leading zero, and fractional digits lose trailing zeros but keep at least
// one. The offset gains seconds. A lowercase t or z and a space for T are accepted, and -00:00 is
// written +00:00:00.
TEST(PubDate, DateTextForm) {
    struct Case {
        const char* feed;
        const char* text;
    };
    const Case cases[] = {
        {"2025-03-01T12:00:00Z", "2025-03-01 12:00:00.0 +00:00:00"},
        {"2025-03-01T09:05:07.5+02:30", "2025-03-01 9:05:07.5 +02:30:00"},
        {"2024-02-29T23:59:59.123456789-05:00", "2024-02-29 23:59:59.123456789 -05:00:00"},
        {"2025-03-01t00:00:00.000100z", "2025-03-01 0:00:00.0001 +00:00:00"},
        {"2025-12-31 08:30:00-00:30", "2025-12-31 8:30:00.0 -00:30:00"},
        {"2025-03-01T12:00:00-00:00", "2025-03-01 12:00:00.0 +00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feed);
        const auto parsed = parse_pub_date(c.feed);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(format_pub_date(*parsed), c.text);
    }
}

// Refused: a date alone, no offset, 29 February of a common year, month 13, hour 24, minute 60, a
// leap second, a dot without digits, ten fractional digits, an offset without a colon or of 24
// hours, a trailing space, another separator and free text.
TEST(PubDate, TextsThatAreNoDate) {
    for (const char* text : {"", "2025-03-01", "2025-03-01T12:00:00", "2023-02-29T00:00:00Z", "2025-13-01T00:00:00Z",
                             "2025-03-01T24:00:00Z", "2025-03-01T12:60:00Z", "2025-03-01T12:00:00.Z",
                             "2025-03-01T12:00:00.1234567890Z", "2025-03-01T12:00:00+0200", "2025-03-01T12:00:00+24:00",
                             "2025-03-01T12:00:00Z ", "2025-03-01X12:00:00Z", "2016-12-31T23:59:60Z", "1 March 2025"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_pub_date(text).has_value());
    }
}

TEST(SelfUpdateRecords, StatusWritesEveryKeyInOrder) {
    // Absent fields print as null, and every key appears in this fixed order, even for a plain
    // status.
    const SelfUpdateStatus plain = self_update_status("0.1.3", state::kInstalling, "0.2.0", message::kInstalling);
    EXPECT_EQ(serialize_self_update_status(plain),
              R"({"state":"installing","currentVersion":"0.1.3","availableVersion":"0.2.0","notes":null,)"
              R"("pubDate":null,"downloadUrl":null,"message":"Instalando atualizacao assinada do launcher.",)"
              R"("updateAvailable":false})");

    SelfUpdateStatus offer = plain;
    offer.state = "available";
    // Non-ASCII UTF-8 passes through unescaped, while the quote and newline are escaped.
    offer.notes = "Corre\xc3\xa7\xc3\xa3o \"r\xc3\xa1pida\"\nlinha 2";
    offer.pub_date = "2025-03-01 12:00:00.0 +00:00:00";
    offer.download_url = "https://updates.zorvek.example/launcher/zorvek-launcher";
    offer.update_available = true;
    EXPECT_EQ(serialize_self_update_status(offer),
              "{\"state\":\"available\",\"currentVersion\":\"0.1.3\",\"availableVersion\":\"0.2.0\","
              "\"notes\":\"Corre\xc3\xa7\xc3\xa3o \\\"r\xc3\xa1pida\\\"\\nlinha 2\","
              "\"pubDate\":\"2025-03-01 12:00:00.0 +00:00:00\","
              "\"downloadUrl\":\"https://updates.zorvek.example/launcher/zorvek-launcher\","
              "\"message\":\"Instalando atualizacao assinada do launcher.\",\"updateAvailable\":true}");
}

TEST(SelfUpdateRecords, ProgressAndItsCount) {
    EXPECT_EQ(serialize_self_update_progress({1234, std::nullopt}),
              R"({"state":"downloading","downloadedBytes":1234,"totalBytes":null})");
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(serialize_self_update_progress({kMax, 42}),
              R"({"state":"downloading","downloadedBytes":18446744073709551615,"totalBytes":42})");
    // A plain add would wrap: kMax - 10 plus 11 gives 0, but add_saturating stops at kMax.
    EXPECT_EQ(add_saturating(kMax - 10, 10), kMax);
    EXPECT_EQ(add_saturating(kMax - 10, 11), kMax);
    EXPECT_EQ(add_saturating(kMax, kMax), kMax);
    EXPECT_EQ(add_saturating(5, 7), 12u);
}

// A report passes once 100 ms have gone by since the last admitted one, counted from that
// admission and not from refusals. So 100 passes after 0, 150 and 199 fail, 200 passes, 1000
// passes, and 1001 comes 1 ms too soon.
TEST(SelfUpdateRecords, ProgressThrottleLetsOneReportThroughPerInterval) {
    using std::chrono::milliseconds;
    ProgressThrottle throttle(milliseconds(100));
    // A default time point makes each step an exact offset, and the first admit passes even at
    // that zero time.
    const ProgressThrottle::Clock::time_point start{};
    struct Step {
        int at_ms;
        bool admitted;
    };
    const Step steps[] = {{0, true}, {1, false}, {99, false}, {100, true}, {150, false}, {199, false},
                          {200, true}, {1000, true}, {1001, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at_ms);
        EXPECT_EQ(throttle.admit(start + milliseconds(step.at_ms)), step.admitted);
    }
}

}  // namespace
}  // namespace zorvek::selfupdate
