/*
 * Tests the contract value types: that SHA-256 hex digests are accepted only as exactly 64 hex
 * characters and stored in lower case, that a managed path keeps its text or gives the path-rule
 * error, and that new_uuid_v4 gives well-formed, distinct version-4 identifiers.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zorvek/contract/value_types.hpp"

namespace zorvek::contract {
namespace {

TEST(Sha256HexTest, AcceptsHexOfSixtyFourBytesAndHoldsItInLowerCase) {
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(Sha256Hex::from_str(lower).value().as_str(), lower);
    // Upper-case input goes through from_string here and from_str on the next line, so both entry
    // points are shown to fold the case.
    EXPECT_EQ(Sha256Hex::from_string(upper).value().as_str(), lower);
    EXPECT_EQ(Sha256Hex::from_str(upper).value(), Sha256Hex::from_str(lower).value());

    // Every malformed input gets this one error, with the same code and text, whether it fails on
    // length or on a character.
    const ContractError refused{ContractErrorCode::HashMismatch, "SHA-256 digest must be 64 hexadecimal characters"};
    // Each entry is off by one byte in length, or is 64 bytes long with one position that is not a
    // hex digit: a space, a "g", a multi-byte character or a NUL.
    const std::string bad[] = {
        "",
        lower.substr(1),                      // 63
        lower + "0",                          // 65
        std::string(" ").append(lower, 1),
        lower.substr(1) + " ",
        std::string("g").append(lower, 1),
        lower.substr(2) + "\xC3\xA9",         // 64 bytes, but a two-byte character
        std::string(lower.substr(1)) + '\0',
    };
    for (const auto& text : bad) {
        const auto digest = Sha256Hex::from_str(text);
        ASSERT_FALSE(digest.ok()) << text;
        EXPECT_EQ(digest.error(), refused) << text;
    }
}

TEST(ManagedPathTest, HoldsTheReceivedTextOrThePathRuleError) {
    // The path is kept exactly as received, upper case included, unlike a digest, which is folded.
    EXPECT_EQ(ManagedPath::from_string("Game/Bin/Game.EXE").value().as_str(), "Game/Bin/Game.EXE");
    const auto refused = ManagedPath::from_string("a/../b");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), (ContractError{ContractErrorCode::PathNotAllowed,
                                              "empty, current, or parent path segments are not allowed"}));
}

TEST(UuidTest, VersionFourInHyphenatedLowerCaseAndUnique) {
    std::set<std::string> seen;
    // 2000 draws feed both the per-draw format checks and the column statistics after the loop.
    for (int i = 0; i < 2000; ++i) {
        const std::string id = new_uuid_v4();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                ASSERT_EQ(id[k], '-') << id;
            } else {
                ASSERT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;                                   // version
        // Position 19 holds the variant nibble, so only 8, 9, a or b may appear there.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
        EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
    // Random bits reach every free position: no hexadecimal column is constant over many draws.
    std::set<char> column_values[36];
    for (const auto& id : seen) {
        for (std::size_t k = 0; k < id.size(); ++k) column_values[k].insert(id[k]);
    }
    for (std::size_t k = 0; k < 36; ++k) {
        // Hyphens and the version digit have one value each, the variant column has four, and
        // every other column has sixteen. A hex digit is missing from a free column after 2000
        // draws with chance about (15/16)^2000, roughly e^-129, so a smaller count means some bits
        // are not random.
        const std::size_t expected = (k == 8 || k == 13 || k == 18 || k == 23 || k == 14) ? 1 : k == 19 ? 4 : 16;
        EXPECT_EQ(column_values[k].size(), expected) << "column " << k;
    }
}

}  // namespace
}  // namespace zorvek::contract
