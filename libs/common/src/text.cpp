/*
 * UTF-8 helpers built on one decoder, decode_utf8_at, which reads a single code point and refuses
 * overlong forms, surrogates, values above U+10FFFF and sequences cut by the end of the text.
 * Validation walks the decoder forward. Trimming and splitting test each position through
 * white_space_at. The lossy converter copies each decoded character and replaces each undecodable
 * run with U+FFFD. Invalid bytes are never white space, so they stay inside words and are never
 * trimmed.
 */
#include "zorvek/common/text.hpp"

namespace zorvek {

bool is_unicode_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool decode_utf8_at(std::string_view text, std::size_t index, char32_t& code_point, std::size_t& length) noexcept {
    if (index >= text.size()) {
        return false;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) {
        code_point = lead;
        length = 1;
        return true;
    }
    std::size_t needed = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 are left out because every two-byte form they start is overlong, and F5 and above
    // would exceed U+10FFFF. `minimum` is the smallest code point each length may carry, so E0 9F
    // BF decodes to 0x7FF, which is below 0x800, and is refused.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    // The last continuation byte sits at index + needed, which must lie inside the text.
    if (index + needed >= text.size()) {
        return false;
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        const unsigned char next = byte(index + i);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    code_point = value;
    length = needed + 1;
    return true;
}

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t index = 0;
    while (index < text.size()) {
        char32_t code_point = 0;
        std::size_t length = 0;
        if (!decode_utf8_at(text, index, code_point, length)) {
            return false;
        }
        index += length;
    }
    return true;
}

namespace {

// Length of the white-space character that starts at `index`, or 0 when none starts there.
std::size_t white_space_at(std::string_view text, std::size_t index) noexcept {
    char32_t c = 0;
    std::size_t length = 0;
    if (decode_utf8_at(text, index, c, length) && is_unicode_white_space(c)) {
        return length;
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = white_space_at(text, begin);
        if (n == 0) {
            break;
        }
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // White space is at most three bytes long in UTF-8; look for one that ends exactly at `end`.
        std::size_t found = 0;
        // n stops at end - begin, so the trailing scan never reaches bytes the leading scan
        // removed. For "a" followed by C2 A0, n = 1 lands on A0, which does not decode. n = 2
        // decodes U+00A0 with length 2, so end moves back by 2.
        for (std::size_t n = 1; n <= 3 && n <= end - begin; ++n) {
            if (white_space_at(text, end - n) == n) {
                found = n;
                break;
            }
        }
        if (found == 0) {
            break;
        }
        end -= found;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t index = 0;
    std::size_t word_start = std::string_view::npos;
    while (index < text.size()) {
        const std::size_t n = white_space_at(text, index);
        if (n > 0) {
            if (word_start != std::string_view::npos) {
                words.push_back(text.substr(word_start, index - word_start));
                word_start = std::string_view::npos;
            }
            index += n;
        } else {
            if (word_start == std::string_view::npos) {
                word_start = index;
            }
            // Stepping one byte at a time inside a multi-byte character is harmless. Its
            // continuation bytes never decode, so they never count as white space, and the
            // character stays whole in the word.
            ++index;
        }
    }
    if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start));
    }
    return words;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        char32_t c = 0;
        std::size_t length = 0;
        if (decode_utf8_at(bytes, index, c, length)) {
            out.append(bytes.substr(index, length));
            index += length;
            continue;
        }
        out.append("\xEF\xBF\xBD");
        // Skip the maximal prefix of a valid sequence, as the WHATWG and common decoders do.
        const unsigned char lead = static_cast<unsigned char>(bytes[index]);
        std::size_t skip = 1;
        // needed mirrors the lengths the decoder accepts, and the first-byte ranges below repeat
        // its overlong, surrogate and U+10FFFF checks. As a result, skip covers only a prefix that
        // could still have become a valid character. E2 98 followed by 'z' gives skip 2 and one
        // U+FFFD before 'z'. ED A0 80 stops at A0 and yields three U+FFFD.
        std::size_t needed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
        if (lead >= 0xC2 && lead <= 0xF4) {
            for (std::size_t i = 1; i <= needed && index + i < bytes.size(); ++i) {
                const unsigned char next = static_cast<unsigned char>(bytes[index + i]);
                bool ok = (next & 0xC0) == 0x80;
                if (i == 1) {
                    if (lead == 0xE0) ok = next >= 0xA0 && next <= 0xBF;
                    if (lead == 0xED) ok = next >= 0x80 && next <= 0x9F;
                    if (lead == 0xF0) ok = next >= 0x90 && next <= 0xBF;
                    if (lead == 0xF4) ok = next >= 0x80 && next <= 0x8F;
                }
                if (!ok) break;
                skip = i + 1;
            }
        }
        index += skip;
    }
    return out;
}

}  // namespace zorvek
