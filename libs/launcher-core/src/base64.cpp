/*
 * Converts bytes to and from standard padded base64 text. encode_base64 packs each 3-byte group
 * into four 6-bit alphabet symbols and pads a short tail with '='. decode_base64_strict accepts
 * only the canonical form: it refuses a length that is not a multiple of 4, padding outside the
 * final group, symbols outside the alphabet and nonzero leftover bits, and puts the offending
 * offset in the error text. Both use one alphabet, which the decoder reads through a byte-to-value
 * table built at compile time.
 */
#include "zorvek/core/base64.hpp"

#include <array>
#include <cstdint>

namespace zorvek::core {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotBase64 = -1;

// Every byte maps to kNotBase64 except the 64 alphabet symbols, which map to their index; '=' is
// not in the alphabet, so it also reads as kNotBase64.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) {
        entry = kNotBase64;
    }
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecode = make_decode_table();

std::string at_offset(std::string_view what, std::size_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out;
    // Four symbols per started 3-byte group: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                                    static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(kAlphabet[(group >> 6) & 0x3F]);
        out.push_back(kAlphabet[group & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // A 1- or 2-byte tail goes into the top of a zero-filled group: "M" (0x4D) gives indexes
        // 19 and 16, so the output is "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

zorvek::Result<std::string, std::string> decode_base64_strict(std::string_view text) {
    // Empty text passes this check and decodes to empty output.
    if (text.size() % 4 != 0) {
        return zorvek::fail("invalid base64 length " + std::to_string(text.size()) + ", not a multiple of 4");
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t start = 0; start < text.size(); start += 4) {
        const bool last_group = start + 4 == text.size();
        // Padding may only end the last group: "xx==" or "xxx=".
        std::size_t data_symbols = 4;
        if (last_group && text[start + 3] == '=') {
            data_symbols = text[start + 2] == '=' ? 2 : 3;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < data_symbols; ++k) {
            const char c = text[start + k];
            const std::int8_t value = kDecode[static_cast<unsigned char>(c)];
            if (value == kNotBase64) {
                return zorvek::fail(at_offset(c == '=' ? "invalid base64 padding" : "invalid base64 symbol", start + k));
            }
            // Symbol k fills the six bits starting at bit 18 - 6k of the 24-bit group, so the
            // first symbol lands in the top six bits.
            group |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
        }
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (data_symbols >= 3) {
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        }
        if (data_symbols == 4) {
            out.push_back(static_cast<char>(group & 0xFF));
        }
        // The bits below the last decoded byte must be zero, or another text would decode to the same bytes.
        const std::uint32_t unused_mask = data_symbols == 2 ? 0xFFFF : data_symbols == 3 ? 0xFF : 0;
        // "TR==" would decode to the same byte as "TQ==" but leaves 0x1000 in the masked bits, so
        // it fails at offset 1.
        if ((group & unused_mask) != 0) {
            return zorvek::fail(at_offset("base64 unused bits are not zero", start + data_symbols - 1));
        }
    }
    return out;
}

}  // namespace zorvek::core
