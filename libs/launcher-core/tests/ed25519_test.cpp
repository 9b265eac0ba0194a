#include <gtest/gtest.h>

#include "ed25519_test_key.hpp"
#include "zorvek/core/ed25519.hpp"
#include "zorvek/core/openssl_handles.hpp"

namespace zorvek::core {
namespace {

using test::from_hex;
using test::to_array;

Ed25519PublicKeyBytes key_from_hex(std::string_view hex) { return to_array<32>(from_hex(hex)); }

TEST(Ed25519Point, DecodesTheBasePointAndReducesYModuloP) {
    // B: y = 4/5, x the even root.
    const auto base = decode_ed25519_point(key_from_hex("5866666666666666666666666666666666666666666666666666666666666666"));
    ASSERT_TRUE(base.ok()) << base.error();
    EXPECT_EQ(base->x, key_from_hex("1ad5258f602d56c9b2a7259560c72c695cdcd6fd31e2a4c0fe536ecdd3366921"));
    EXPECT_EQ(base->y, key_from_hex("5866666666666666666666666666666666666666666666666666666666666666"));

    // The same y with the top bit set gives the odd root p - x.
    const auto negated =
        decode_ed25519_point(key_from_hex("58666666666666666666666666666666666666666666666666666666666666e6"));
    ASSERT_TRUE(negated.ok());
    EXPECT_EQ(negated->x, key_from_hex("d32ada709fd2a9364d58da6a9f38d396a3232902ce1d5b3f01ac91322cc9965e"));
    EXPECT_EQ(negated->y, base->y);

    // y = p + 1 is not refused: taken modulo p it is 1, the neutral element (0, 1).
    const auto wrapped =
        decode_ed25519_point(key_from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(wrapped->x, Ed25519PublicKeyBytes{});
    EXPECT_EQ(wrapped->y, key_from_hex("0100000000000000000000000000000000000000000000000000000000000000"));

    // x = 0 with the sign bit set is not refused either: the sign of zero is zero.
    const auto signed_zero =
        decode_ed25519_point(key_from_hex("0100000000000000000000000000000000000000000000000000000000000080"));
    ASSERT_TRUE(signed_zero.ok());
    EXPECT_EQ(signed_zero->x, Ed25519PublicKeyBytes{});
}

TEST(Ed25519Point, RefusesYValuesWithoutARoot) {
    // For y = 2, 7, 8 and 11, (y^2 - 1) / (d y^2 + 1) is not a square modulo p.
    for (const char* hex : {"0200000000000000000000000000000000000000000000000000000000000000",
                            "0700000000000000000000000000000000000000000000000000000000000080",
                            "0800000000000000000000000000000000000000000000000000000000000000",
                            "0b00000000000000000000000000000000000000000000000000000000000000"}) {
        const auto point = decode_ed25519_point(key_from_hex(hex));
        ASSERT_FALSE(point.ok()) << hex;
        EXPECT_EQ(point.error(), "32 bytes do not decode to an Ed25519 curve point");
    }
}

TEST(Ed25519Point, EveryGeneratedKeyDecodesAndKeepsItsEncoding) {
    for (int i = 0; i < 20; ++i) {
        const test::TestSigningKey key;
        const auto bytes = key.public_bytes();
        const auto point = decode_ed25519_point(bytes);
        ASSERT_TRUE(point.ok()) << point.error();
        auto y = bytes;
        y[31] &= 0x7F;
        EXPECT_EQ(point->y, y);
        EXPECT_EQ(point->x[0] & 1, bytes[31] >> 7);
    }
}

// The eight points whose order divides 8, by their canonical encodings (orders 1, 2, 4, 4, 8, 8, 8, 8),
// and two other encodings of the neutral element that decoding takes modulo p or with a signed zero.
constexpr const char* kSmallOrderEncodings[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0100000000000000000000000000000000000000000000000000000000000080",
};

TEST(Ed25519Point, SmallOrderIsFoundForTheEightPointsAndNoRealKey) {
    for (const char* hex : kSmallOrderEncodings) {
        const auto point = decode_ed25519_point(key_from_hex(hex));
        ASSERT_TRUE(point.ok()) << hex;
        const auto small = ed25519_point_has_small_order(point.value());
        ASSERT_TRUE(small.ok()) << small.error();
        EXPECT_TRUE(small.value()) << hex;
    }
    // The base point, its negation and generated keys all have the large prime order.
    for (const char* hex : {"5866666666666666666666666666666666666666666666666666666666666666",
                            "58666666666666666666666666666666666666666666666666666666666666e6"}) {
        EXPECT_FALSE(ed25519_point_has_small_order(decode_ed25519_point(key_from_hex(hex)).value()).value()) << hex;
    }
    for (int i = 0; i < 10; ++i) {
        const test::TestSigningKey key;
        EXPECT_FALSE(ed25519_point_has_small_order(decode_ed25519_point(key.public_bytes()).value()).value());
    }
}

// Why small-order keys must be refused: under the neutral element as the key, R = the neutral element and
// s = 0 verify every message, and OpenSSL does not object.
TEST(Ed25519Verify, TheNeutralElementAsKeyVerifiesAForgeryOfAnyMessage) {
    const auto neutral = key_from_hex("0100000000000000000000000000000000000000000000000000000000000000");
    Ed25519SignatureBytes forged{};
    forged[0] = 0x01;  // R: the neutral element; s: zero
    for (const char* message : {"", "{\"manifest_version\":1}", "any edited manifest"}) {
        EXPECT_TRUE(verify_ed25519(neutral, message, forged).ok()) << message;
    }
}

TEST(Ed25519Verify, AcceptsOnlyTheExactSignatureOfTheExactMessage) {
    const test::TestSigningKey key;
    const test::TestSigningKey other_key;
    const std::string message = "{\"manifest_version\":1}";
    const auto signature = key.sign(message);
    EXPECT_TRUE(verify_ed25519(key.public_bytes(), message, signature).ok());

    const char* kFailure = "signature does not verify under the public key";
    auto flipped = signature;
    flipped[10] ^= 0x01;
    EXPECT_EQ(verify_ed25519(key.public_bytes(), message, flipped).error(), kFailure);
    EXPECT_EQ(verify_ed25519(key.public_bytes(), message + "\n", signature).error(), kFailure);
    EXPECT_EQ(verify_ed25519(other_key.public_bytes(), message, signature).error(), kFailure);
    // s + L satisfies the verification equation but is refused because s is not below the group order.
    EXPECT_EQ(verify_ed25519(key.public_bytes(), message, test::with_s_plus_group_order(signature)).error(),
              kFailure);
}

TEST(Ed25519Verify, OpenSslImportsABadPointWithoutComplaint) {
    // Why the point check of our own exists: the import does not look at the curve equation.
    const auto not_a_point = key_from_hex("0200000000000000000000000000000000000000000000000000000000000000");
    const openssl::Pkey key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, not_a_point.data(), not_a_point.size()));
    EXPECT_NE(key, nullptr);
    EXPECT_FALSE(verify_ed25519(not_a_point, "m", Ed25519SignatureBytes{}).ok());
}

}  // namespace
}  // namespace zorvek::core
