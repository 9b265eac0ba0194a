/*
 * Runs Ed25519 test vectors, read as JSON documents from the ZORVEK_TESTDATA folder, through
 * decode_ed25519_point and verify_ed25519. load parses one file, and member looks up an object
 * member by key. Both throw instead of failing an expectation, so a broken or reshaped data file
 * stops the test. One test checks that each listed signature verifies and that a one-bit change
 * makes it fail. The other compares every verdict with the result recorded in the data.
 */
#include <gtest/gtest.h>

#include <string>

#include "ed25519_test_key.hpp"
#include "zorvek/core/ed25519.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::core {
namespace {

using test::from_hex;
using test::to_array;

// The path is the test data folder plus "/ed25519/" plus the name. A parse error is turned into an
// exception carrying the formatted parse message.
json::Value load(const char* name) {
    const std::string text = zorvek::testing::read_file(std::string(ZORVEK_TESTDATA) + "/ed25519/" + name);
    auto value = json::parse_document(text);
    if (!value.ok()) {
        throw std::runtime_error(json::format_error(value.error()));
    }
    return std::move(value).value();
}

// A linear scan that returns the first member with the key. A missing key throws with the key in
// the message, so a renamed field in the data shows up by name.
const json::Value& member(const json::Value& object, std::string_view key) {
    for (const auto& m : object.members) {
        if (m.key == key) {
            return m.value;
        }
    }
    throw std::runtime_error("no member " + std::string(key));
}

TEST(Ed25519Vectors, Rfc8032SectionSevenOneVerifies) {
    const json::Value document = load("rfc8032_7_1_ed25519.json");
    const auto& vectors = member(document, "vectors").elements;
    ASSERT_EQ(vectors.size(), 5u);
    for (const auto& vector : vectors) {
        const auto public_key = to_array<32>(from_hex(member(vector, "public_key").text));
        const std::string message = from_hex(member(vector, "message").text);
        const auto signature = to_array<64>(from_hex(member(vector, "signature").text));
        const std::string name = member(vector, "name").text;
        ASSERT_TRUE(decode_ed25519_point(public_key).ok()) << name;
        EXPECT_TRUE(verify_ed25519(public_key, message, signature).ok()) << name;
        auto altered = signature;
        // Flips the top bit of the first byte of R, so the encoded point changes and the signature
        // must no longer verify.
        altered[0] ^= 0x80;
        EXPECT_FALSE(verify_ed25519(public_key, message, altered).ok()) << name;
    }
    EXPECT_EQ(member(vectors[0], "name").text, "TEST 1");
    EXPECT_EQ(member(vectors[0], "message").text, "");
}

TEST(Ed25519Vectors, WycheproofVerdictsHold) {
    const json::Value document = load("wycheproof_ed25519_test.json");
    std::size_t checked = 0;
    for (const auto& group : member(document, "testGroups").elements) {
        const std::string public_key = from_hex(member(member(group, "publicKey"), "pk").text);
        ASSERT_EQ(public_key.size(), 32u);
        const auto key = to_array<32>(public_key);
        ASSERT_TRUE(decode_ed25519_point(key).ok()) << member(member(group, "publicKey"), "pk").text;
        for (const auto& test : member(group, "tests").elements) {
            const std::string signature = from_hex(member(test, "sig").text);
            const bool valid = member(test, "result").text == "valid";
            const std::string id = member(test, "comment").text + " #" + member(test, "tcId").text;
            // A signature of any other length cannot become a 64-byte array for verify_ed25519.
            // Such signatures are only checked to be marked invalid in the data, and they are left
            // out of the count.
            if (signature.size() != 64) {
                // The trust check refuses every other length before verifying.
                EXPECT_FALSE(valid) << id;
                continue;
            }
            EXPECT_EQ(verify_ed25519(key, from_hex(member(test, "msg").text), to_array<64>(signature)).ok(), valid)
                << id;
            ++checked;
        }
    }
    // A floor on the number of verified cases, so a data file that lost most of its groups or
    // tests cannot pass with only a few checks.
    EXPECT_GT(checked, 130u);
}

}  // namespace
}  // namespace zorvek::core
