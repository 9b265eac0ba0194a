/*
 * Tests compare_versions, which tells whether the left version text ranks above the right one:
 * pairs are ordered by semantic-version precedence first, build metadata decides only between
 * equal precedence, and text that is not strict SemVer is refused with an error naming the side
 * that failed.
 */
#include "zorvek/update/compare_versions.hpp"

#include <gtest/gtest.h>

namespace zorvek::update {
namespace {

struct RankCase {
    const char* left;
    const char* right;
    // True when left ranks strictly above right; equal versions give false, as the first case
    // shows.
    bool left_above;
};

TEST(CompareVersions, RanksByPrecedenceThenBuildMetadata) {
    const RankCase cases[] = {
        {"1.0.0", "1.0.0", false},
        {"2.0.0", "1.99.99", true},
        {"1.10.0", "1.9.0", true},  // numeric, not text order
        {"1.0.10", "1.0.9", true},
        {"1.0.0", "1.0.0-rc.1", true},  // a release ranks above its pre-releases
        {"1.0.0-rc.1", "1.0.0", false},
        {"1.0.0-alpha.1", "1.0.0-alpha", true},  // a longer list that begins with the shorter one
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // alphanumeric above numeric
        {"1.0.0-alpha.10", "1.0.0-alpha.9", true},
        {"1.0.0-beta", "1.0.0-alpha", true},
        {"1.0.0-Beta", "1.0.0-alpha", false},  // ASCII order: upper case first
        {"1.0.0+build", "1.0.0", true},  // equal precedence: any build metadata above none
        {"1.0.0", "1.0.0+build", false},
        {"1.0.0+2", "1.0.0+10", false},
        {"1.0.0+10", "1.0.0+9", true},
        {"1.0.0+007", "1.0.0+7", true},  // equal values: the longer text ranks above
        {"1.0.0+7", "1.0.0+007", false},
        {"1.0.0+a", "1.0.0+1", true},
        {"1.0.0+1.a", "1.0.0+1", true},
        {"1.0.0-rc.1+zzz", "1.0.0", false},  // precedence decides before build metadata
        {"18446744073709551615.0.0", "18446744073709551614.0.0", true},
    };
    for (const auto& c : cases) {
        const auto ranked = compare_versions(c.left, c.right);
        ASSERT_TRUE(ranked.ok()) << c.left << " vs " << c.right << ": " << ranked.error().diagnostic_message;
        EXPECT_EQ(ranked.value(), c.left_above) << c.left << " vs " << c.right;
    }
}

TEST(CompareVersions, RefusesTextThatIsNotStrictSemVerNamingTheSide) {
    // Each entry breaks the grammar one way: empty text, a missing patch, a prefix or surrounding
    // space, a leading zero in a number or numeric pre-release part, empty build metadata, an
    // empty identifier, or a major beyond the 64-bit range.
    const char* const invalid[] = {"", "1.0", "v1.0.0", " 1.0.0", "1.0.0 ", "01.0.0", "1.0.0-01", "1.0.0+",
                                   "1.0.0-a..b", "18446744073709551616.0.0"};
    for (const char* text : invalid) {
        // Each bad text is tried on both sides against a valid 1.0.0, so the diagnostic must name
        // the side it came from.
        for (const bool left_side : {true, false}) {
            SCOPED_TRACE(::testing::Message() << '"' << text << "\" on the " << (left_side ? "left" : "right"));
            const auto ranked = left_side ? compare_versions(text, "1.0.0") : compare_versions("1.0.0", text);
            ASSERT_FALSE(ranked.ok());
            const auto& error = ranked.error();
            EXPECT_EQ(error.kind, core::ErrorKind::ManifestValidation);
            EXPECT_EQ(error.user_message, "Semantic version is invalid.");
            EXPECT_EQ(error.diagnostic_message, left_side ? "left semantic version could not be parsed"
                                                          : "right semantic version could not be parsed");
            EXPECT_TRUE(error.source_message.has_value() && !error.source_message->empty());
            EXPECT_FALSE(error.retryable);
            EXPECT_EQ(error.operation, "version.compare");
        }
    }
    // Both invalid: the left one is reported.
    const auto both = compare_versions("x", "y");
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error().diagnostic_message, "left semantic version could not be parsed");
}

}  // namespace
}  // namespace zorvek::update
