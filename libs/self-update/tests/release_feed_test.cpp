// Reading the launcher's release feed.
#include "zorvek/selfupdate/release_feed.hpp"

#include <gtest/gtest.h>

#include "self_update_test_support.hpp"

namespace zorvek::selfupdate {
namespace {

using testing::feed_json;
using testing::read_file;

// Sample minisign files from the test data folder. The signature read from here carries the
// trusted comment that PlatformEntryByEitherKey checks.
const std::filesystem::path kSample = std::filesystem::path(ZORVEK_TESTDATA) / "minisign" / "sample";
constexpr std::string_view kUrl = "https://updates.zorvek.example/launcher/zorvek-launcher-0.2.0";

// The raw .minisig text. feed_json base64-encodes it for the feed, so the tests that write JSON by
// hand encode it themselves.
std::string sample_signature() { return read_file(kSample / "payload.txt.minisig"); }

// Every parse runs as launcher version 0.1.3 with this build's platform keys, so "newer" below
// always means newer than 0.1.3. Loopback HTTP downloads are refused unless a caller passes true.
zorvek::Result<std::optional<LauncherRelease>, std::string> parse(std::string_view body,
                                                                  bool allow_loopback_http = false) {
    return parse_release_feed(body, platform_keys(), allow_loopback_http, "0.1.3");
}

TEST(ReleaseFeed, ThisBuildLooksUpTheKindQualifiedKeyFirst) {
    // The keys are tried in this order. When a feed has both, the appimage-qualified entry wins
    // over the plain target entry.
    EXPECT_EQ(platform_keys(), (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
}

TEST(ReleaseFeed, PlatformEntryByEitherKey) {
    const std::string signature = core::encode_base64(sample_signature());
    // The windows entry belongs to another target, and the parse must succeed whatever it holds.
    // The two linux entries point at different addresses, so download_url shows which key was
    // chosen.
    const std::string both = R"({"version":"0.2.0","platforms":{)"
                             R"("windows-x86_64":{"url":"https://x.example/w","signature":"e30="},)"
                             R"("linux-x86_64":{"url":"https://x.example/short","signature":")" + signature + R"("},)"
                             R"("linux-x86_64-appimage":{"url":"https://x.example/long","signature":")" + signature + R"("}}})";
    auto release = parse(both);
    ASSERT_TRUE(release.ok()) << release.error();
    EXPECT_EQ(release.value()->download_url.href(), "https://x.example/long");

    // With only the short key present, the parse falls back to it. A feed without notes or
    // pub_date leaves both unset.
    auto shorter = parse(feed_json("0.2.0", "linux-x86_64", kUrl, sample_signature()));
    ASSERT_TRUE(shorter.ok()) << shorter.error();
    ASSERT_TRUE(shorter.value().has_value());
    EXPECT_EQ(shorter.value()->download_url.href(), kUrl);
    EXPECT_EQ(shorter.value()->version, "0.2.0");
    EXPECT_EQ(shorter.value()->current_version, "0.1.3");
    EXPECT_EQ(shorter.value()->signature.trusted_comment, "sample trusted comment for tests");
    EXPECT_FALSE(shorter.value()->notes.has_value());
    EXPECT_FALSE(shorter.value()->pub_date.has_value());

    // An empty platform puts url and signature at the top level, which the parser accepts without
    // a platforms object. The notes and pub_date go in as extra members.
    auto top_level = parse(feed_json("0.2.0", "", kUrl, sample_signature(),
                                     R"("notes":"Novidades","pub_date":"2025-03-01T12:00:00Z")"));
    ASSERT_TRUE(top_level.ok()) << top_level.error();
    EXPECT_EQ(top_level.value()->notes, "Novidades");
    // The time is kept as a parsed value, and format_pub_date prints it with fractional seconds
    // and a full offset.
    EXPECT_EQ(format_pub_date(*top_level.value()->pub_date), "2025-03-01 12:00:00.0 +00:00:00");
}

TEST(ReleaseFeed, VersionsThatAreNotNewer) {
    struct Case {
        std::string version;
        bool newer;
    };
    // The offered version must be strictly newer than 0.1.3. A leading "v" is accepted and a
    // pre-release of 0.1.4 counts as newer. 0.1.3 with build metadata compares equal, so it is no
    // update, and 0.1.3-rc.1 sorts below 0.1.3.
    const Case cases[] = {
        {"0.2.0", true},   {"v0.2.0", true},         {"0.1.4-beta.1", true}, {"0.1.3", false},
        {"0.1.2", false},  {"0.1.3+build.7", false}, {"0.1.3-rc.1", false},  {"1.0.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto release = parse(feed_json(c.version, "linux-x86_64", kUrl, sample_signature()));
        ASSERT_TRUE(release.ok()) << release.error();
        // An ok result with no value means "no update", which is distinct from an error result.
        EXPECT_EQ(release.value().has_value(), c.newer);
    }
    // `name` stands in for a missing `version`; the offered version is written without its "v".
    auto named = parse(R"({"name":"v0.3.0","url":")" + std::string(kUrl) + R"(","signature":")" +
                       core::encode_base64(sample_signature()) + R"("})");
    ASSERT_TRUE(named.ok()) << named.error();
    EXPECT_EQ(named.value()->version, "0.3.0");
    // An older release is no update even when its entry for this target is missing.
    EXPECT_FALSE(parse(R"({"version":"0.1.0","platforms":{}})").value().has_value());
}

TEST(ReleaseFeed, DocumentsThatCannotServe) {
    const std::string signature = sample_signature();
    struct Case {
        std::string body;
        std::string error_start;
    };
    // Each of these is an error result, not "no update". Only the start of the text is compared,
    // so the parser may add detail after it. Plain http, loopback http without the development
    // flag, and file addresses all get the same https message.
    const Case cases[] = {
        {"not json", "release feed is not JSON"},
        {"[]", "release feed is not a JSON object"},
        {R"({"notes":"x"})", "release feed has no version"},
        {R"({"version":"0.2"})", "release feed version 0.2 is not a semantic version"},
        {R"({"version":2})", "release feed field version is not a string"},
        {feed_json("0.2.0", "windows-x86_64", kUrl, signature),
         "release feed has no platform entry for linux-x86_64-appimage or linux-x86_64"},
        {R"({"version":"0.2.0","url":"https://x.example/a"})", "release feed document has no signature"},
        {feed_json("0.2.0", "", kUrl, signature, R"("pub_date":"yesterday")"),
         "release feed pub_date yesterday is not an RFC 3339 date and time"},
        {feed_json("0.2.0", "", "http://updates.zorvek.example/l", signature),
         "release download address http://updates.zorvek.example/l must use https"},
        {feed_json("0.2.0", "", "http://127.0.0.1:7878/l", signature),
         "release download address http://127.0.0.1:7878/l must use https"},
        {feed_json("0.2.0", "", "file:///tmp/l", signature), "release download address file:///tmp/l must use https"},
        {feed_json("0.2.0", "", kUrl, "untrusted comment: x\n"), "release signature is not a minisign signature"},
        {R"({"version":"0.2.0","url":")" + std::string(kUrl) + R"(","signature":"!!"})",
         "release signature is not base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto release = parse(c.body);
        ASSERT_FALSE(release.ok());
        EXPECT_TRUE(release.error().starts_with(c.error_start)) << release.error();
    }
}

TEST(ReleaseFeed, LoopbackHttpDownloadsInDevelopmentOnly) {
    const std::string signature = sample_signature();
    // Each loopback form (IPv4, the localhost name, bracketed IPv6) passes only when the flag is
    // set.
    for (const char* address : {"http://127.0.0.1:7878/l", "http://localhost/l", "http://[::1]:8/l"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(parse(feed_json("0.2.0", "", address, signature), true).ok());
        EXPECT_FALSE(parse(feed_json("0.2.0", "", address, signature), false).ok());
    }
    // The flag covers loopback only: a private-network address is still refused.
    EXPECT_FALSE(parse(feed_json("0.2.0", "", "http://10.0.0.1/l", signature), true).ok());
}

}  // namespace
}  // namespace zorvek::selfupdate
