/*
 * Tests the base64 encoder and the strict decoder. The first test round-trips random byte strings
 * of every length from 0 to 70, which covers all three remainders of length mod 3 several times.
 * It also checks fixed vectors. The second test feeds texts that are close to valid encodings and
 * expects the decoder to reject each one with one exact error message, which includes the offset
 * of the first bad symbol.
 */
#include <gtest/gtest.h>

#include <random>

#include "zorvek/core/base64.hpp"

namespace zorvek::core {
namespace {

TEST(Base64, EncodesAndDecodesEveryPaddingLength) {
    // A fixed seed makes the random bytes the same on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 70; ++length) {
        std::string bytes(length, '\0');
        for (auto& b : bytes) {
            // Keeps only the low byte of each 32-bit draw, so every byte value from 0 to 255 can
            // occur, NUL included.
            b = static_cast<char>(random() & 0xFF);
        }
        const std::string text = encode_base64(bytes);
        // Each started group of 3 bytes becomes 4 symbols. For example, length 4 gives (4 + 2) / 3
        // * 4 = 8 and length 0 gives 0.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        const auto decoded = decode_base64_strict(text);
        ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
        EXPECT_EQ(decoded.value(), bytes);
    }
    EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
    EXPECT_EQ(encode_base64("fooba"), "Zm9vYmE=");
    // This vector is the one that uses the '+' and '/' symbols of the alphabet, with one padding
    // sign.
    EXPECT_EQ(encode_base64("\xfb\xff"), "+/8=");
    EXPECT_EQ(decode_base64_strict("+/8=").value(), "\xfb\xff");
}

TEST(Base64, RefusesEveryTextThatIsNotTheExactEncoding) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A text is rejected by the first rule it breaks, checked in this order: the length must be a
    // multiple of 4, then each symbol must be valid, then padding may appear only at the end, then
    // the unused low bits must be zero. The offsets are byte positions in the text.
    const Case cases[] = {
        {"Zm9vYg", "invalid base64 length 6, not a multiple of 4"},
        {"Zm9vYmE", "invalid base64 length 7, not a multiple of 4"},
        {"Zm9vYg==\n", "invalid base64 length 9, not a multiple of 4"},
        {"Zm9v YmE=", "invalid base64 length 9, not a multiple of 4"},
        {"Zm9vYmE=\r\n\r\n", "invalid base64 padding at offset 7"},
        {" Zm9vYm=", "invalid base64 symbol at offset 0"},
        {"Zm9\tYmE=", "invalid base64 symbol at offset 3"},
        {"-_8=", "invalid base64 symbol at offset 0"},
        {"+_8=", "invalid base64 symbol at offset 1"},
        {"Zg==Zm9v", "invalid base64 padding at offset 2"},  // padding inside the text
        {"Zm9v====", "invalid base64 padding at offset 4"},
        {"Z===", "invalid base64 padding at offset 1"},
        {"Zm=v", "invalid base64 padding at offset 2"},
        {"Zh==", "base64 unused bits are not zero at offset 1"},  // "f" with the low bits set
        {"Zm9=", "base64 unused bits are not zero at offset 2"},
        {"+/9=", "base64 unused bits are not zero at offset 2"},
        {"Zm9v\xc3\xa9" "E=", "invalid base64 symbol at offset 4"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_base64_strict(c.text);
        ASSERT_FALSE(decoded.ok()) << c.text;
        EXPECT_EQ(decoded.error(), c.error) << c.text;
    }
    // An empty text is a valid encoding of zero bytes and is not an error.
    EXPECT_EQ(decode_base64_strict("").value(), "");
}

}  // namespace
}  // namespace zorvek::core
