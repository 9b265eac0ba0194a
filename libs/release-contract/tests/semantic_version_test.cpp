#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "conformance_data.hpp"
#include "zorvek/contract/value_types.hpp"

namespace zorvek::contract {
namespace {

constexpr const char* kNotSemver = "semantic version is not valid SemVer";
constexpr const char* kPadded = "semantic version must not be empty or padded";

std::strong_ordering compare(std::string_view a, std::string_view b) {
    const auto order = compare_semantic_versions(a, b);
    EXPECT_TRUE(order.ok()) << a << " vs " << b;
    return order.ok() ? order.value() : std::strong_ordering::equal;
}

TEST(SemanticVersionTest, AcceptsAndHoldsTheTextUnchanged) {
    const std::string accepted[] = {
        "1.2.3",
        "1.2.3-beta.1",
        "1.2.3+build.007",
        "0.0.0",
        "18446744073709551615.18446744073709551615.18446744073709551615",
        "1.2.3-0",
        "1.2.3-0a",
        "1.2.3--",
        "1.2.3-99999999999999999999999",  // pre-release numbers have no size limit
        "1.2.3+00.0-",
        "1.2.3-a.b-c+d.e-f",
        "1.0.0-x-y-z.--",
    };
    for (const auto& text : accepted) {
        const auto version = SemanticVersion::from_str(text);
        ASSERT_TRUE(version.ok()) << text << ": " << version.error().message;
        EXPECT_EQ(version.value().as_str(), text);
        EXPECT_EQ(SemanticVersion::from_string(text).value(), version.value());
    }
}

TEST(SemanticVersionTest, RefusesWithTheRuleMessage) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"", kPadded},
        {"1.2.3\n", kPadded},
        {" 1.2.3", kPadded},
        {"1.2.3\xC2\xA0", kPadded},    // no-break space
        {"\xE2\x80\x83" "1.2.3", kPadded},  // em space
        {"v1.2.3", kNotSemver},
        {"1.2", kNotSemver},
        {"1.2.3.4", kNotSemver},
        {"01.2.3", kNotSemver},
        {"1.02.3", kNotSemver},
        {"1.2.03", kNotSemver},
        {"1.2.3-01", kNotSemver},
        {"1.2.3-a.01", kNotSemver},
        {"1.2.3-", kNotSemver},
        {"1.2.3+", kNotSemver},
        {"1.2.3-a..b", kNotSemver},
        {"1.2.3-a.", kNotSemver},
        {"1.2.3+a..b", kNotSemver},
        {"1.2.3+a+b", kNotSemver},
        {"1.2.3-a_b", kNotSemver},
        {"1.2.3 -a", kNotSemver},
        {"1.2.3-\xC3\xA9", kNotSemver},
        {"18446744073709551616.0.0", kNotSemver},  // one above the 64-bit maximum
        {"0.18446744073709551616.0", kNotSemver},
        {"0.0.99999999999999999999", kNotSemver},
        {"-1.2.3", kNotSemver},
        {"+1.2.3", kNotSemver},
        {"1..3", kNotSemver},
        {"1.2.3x", kNotSemver},
        {std::string("1.2.3\0", 6), kNotSemver},
    };
    for (const auto& c : cases) {
        const auto version = SemanticVersion::from_str(c.text);
        ASSERT_FALSE(version.ok()) << c.text;
        EXPECT_EQ(version.error(), (ContractError{ContractErrorCode::InvalidManifest, c.message})) << c.text;
    }
}

TEST(SemanticVersionOrder, PrecedenceThenBuildMetadata) {
    // Each version ranks strictly below every later one.
    const std::vector<std::string> ascending = {
        "0.0.0-0",
        "0.0.0",
        "0.0.1",
        "0.9.0",
        "0.10.0",
        "1.0.0-0.3.7",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-99999999999999999999",   // numeric pre-release identifiers compare by value at any size
        "1.0.0-100000000000000000000",
        "1.0.0-Z",                      // numeric below alphanumeric; ASCII order: capitals first
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0-rc.1+build.1",
        "1.0.0",                         // no build metadata ranks below any
        "1.0.0+0",
        "1.0.0+00",                      // equal values: the longer text ranks above
        "1.0.0+1",
        "1.0.0+01",
        "1.0.0+2",
        "1.0.0+10",
        "1.0.0+10.a",
        "1.0.0+10.a.0",
        "1.0.0+1a",
        "1.0.0+B",
        "1.0.0+a",
        "1.0.1",
        "1.2.0",
        "2.0.0",
        "18446744073709551615.0.0",
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(compare(ascending[i], ascending[j]), j == i ? std::strong_ordering::equal
                                                           : i < j  ? std::strong_ordering::less
                                                                    : std::strong_ordering::greater)
                << ascending[i] << " vs " << ascending[j];
        }
    }
}

TEST(SemanticVersionOrder, TypedFormAgreesAndInvalidTextsFail) {
    const auto a = SemanticVersion::from_str("1.2.3-rc.1").value();
    const auto b = SemanticVersion::from_str("1.2.3").value();
    EXPECT_EQ(compare_semantic_versions(a, b), std::strong_ordering::less);
    EXPECT_EQ(compare_semantic_versions(b, a), std::strong_ordering::greater);
    EXPECT_EQ(compare_semantic_versions(a, a), std::strong_ordering::equal);

    const auto left_bad = compare_semantic_versions("1.2", "1.0.0");
    ASSERT_FALSE(left_bad.ok());
    EXPECT_EQ(left_bad.error().message, kNotSemver);
    const auto right_bad = compare_semantic_versions("1.0.0", "");
    ASSERT_FALSE(right_bad.ok());
    EXPECT_EQ(right_bad.error().message, kPadded);
}

// The public SemVer cases, gathered from several libraries; each keeps its source's verdict.
class SharedSemverCases : public ::testing::Test {
protected:
    void SetUp() override {
        auto loaded = testing::load_conformance_json("semver/semver_cases.json");
        ASSERT_TRUE(loaded.ok()) << json::format_error(loaded.error());
        document_ = std::move(loaded).value();
    }

    std::vector<std::string> strings(std::string_view key) const {
        std::vector<std::string> out;
        const json::Value* list = testing::member(document_, key);
        EXPECT_NE(list, nullptr) << key;
        if (list != nullptr) {
            for (const auto& element : list->elements) out.push_back(element.text);
        }
        return out;
    }

    std::vector<std::pair<std::string, std::string>> pairs(std::string_view key) const {
        std::vector<std::pair<std::string, std::string>> out;
        const json::Value* list = testing::member(document_, key);
        EXPECT_NE(list, nullptr) << key;
        if (list != nullptr) {
            for (const auto& element : list->elements) {
                out.emplace_back(element.elements.at(0).text, element.elements.at(1).text);
            }
        }
        return out;
    }

    json::Value document_;
};

TEST_F(SharedSemverCases, ValidAndInvalidTexts) {
    const auto valid = strings("valid");
    ASSERT_GE(valid.size(), 50u);
    for (const auto& text : valid) {
        const auto version = SemanticVersion::from_str(text);
        EXPECT_TRUE(version.ok()) << text << ": " << version.error().message;
    }
    const auto invalid = strings("invalid");
    ASSERT_GE(invalid.size(), 50u);
    for (const auto& text : invalid) {
        const auto version = SemanticVersion::from_str(text);
        ASSERT_FALSE(version.ok()) << text;
        // Texts with white space at either end get the padding message, every other one the grammar's.
        const bool padded = text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
                            std::isspace(static_cast<unsigned char>(text.back()));
        EXPECT_EQ(version.error().message, padded ? kPadded : kNotSemver) << text;
    }
    // Accepted only by parsers that strip a leading v; strict SemVer refuses them.
    for (const auto& text : strings("loose_only")) {
        EXPECT_EQ(SemanticVersion::from_str(text).error().message, kNotSemver) << text;
    }
}

TEST_F(SharedSemverCases, DisagreementsOverLargeNumbersFollowSixtyFourBitSemver) {
    // node-semver refuses these because a part exceeds JavaScript's largest safe integer; every part
    // is within 18446744073709551615, so strict SemVer with 64-bit numbers, and the launcher, accept
    // them.
    const json::Value* list = testing::member(document_, "disagreements_with_64_bit_semver");
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(list->elements.empty());
    for (const auto& entry : list->elements) {
        const std::string text = testing::member(entry, "text")->text;
        EXPECT_TRUE(SemanticVersion::from_str(text).ok()) << text;
    }
    EXPECT_EQ(compare("90071992547409910.0.0", "9007199254740991.0.0"), std::strong_ordering::greater);
}

TEST_F(SharedSemverCases, OrderedPairsRankByPrecedenceThenBuildMetadata) {
    auto ordered = pairs("ordered_pairs");
    ASSERT_GE(ordered.size(), 30u);
    const auto by_build = pairs("build_metadata_ordered_pairs");
    ASSERT_GE(by_build.size(), 10u);
    ordered.insert(ordered.end(), by_build.begin(), by_build.end());
    for (const auto& [lower, higher] : ordered) {
        EXPECT_EQ(compare(lower, higher), std::strong_ordering::less) << lower << " < " << higher;
        EXPECT_EQ(compare(higher, lower), std::strong_ordering::greater) << higher << " > " << lower;
    }
}

TEST_F(SharedSemverCases, EqualPairsAreEqualInPrecedence) {
    // The sources call these equal because they ignore build metadata. The launcher's order lets build
    // metadata break the tie, so a pair whose texts differ only there is equal without the metadata
    // but ordered with it, no build metadata ranking below any.
    const auto strip_build = [](const std::string& text) { return text.substr(0, text.find('+')); };
    const auto equal = pairs("equal");
    ASSERT_GE(equal.size(), 5u);
    for (const auto& [a, b] : equal) {
        EXPECT_EQ(compare(strip_build(a), strip_build(b)), std::strong_ordering::equal) << a << " = " << b;
        const auto order = compare(a, b);
        if (a == b) {
            EXPECT_EQ(order, std::strong_ordering::equal) << a;
            continue;
        }
        EXPECT_NE(order, std::strong_ordering::equal) << a << " vs " << b;
        EXPECT_EQ(compare(b, a), 0 <=> order) << a << " vs " << b;
        if (a.find('+') == std::string::npos) {
            EXPECT_EQ(order, std::strong_ordering::less) << a << " vs " << b;
        }
        if (b.find('+') == std::string::npos) {
            EXPECT_EQ(order, std::strong_ordering::greater) << a << " vs " << b;
        }
    }
}

}  // namespace
}  // namespace zorvek::contract
