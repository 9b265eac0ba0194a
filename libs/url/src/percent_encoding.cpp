#include "percent_encoding.hpp"

#include "zorvek/url/percent_decode.hpp"

namespace zorvek::url::detail {

bool in_encode_set(unsigned char byte, EncodeSet set) noexcept {
    if (byte < 0x20 || byte > 0x7E) {
        return true;
    }
    const char c = static_cast<char>(byte);
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::Path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' ||
                   c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' ||
                   c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
                   c == '\\' || c == ']' || c == '|';
    }
    return true;
}

void append_percent_encoded(std::string& out, char byte, EncodeSet set) {
    const auto b = static_cast<unsigned char>(byte);
    if (!in_encode_set(b, set)) {
        out.push_back(byte);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (const char c : text) {
        append_percent_encoded(out, c, set);
    }
}

}  // namespace zorvek::url::detail

namespace zorvek::url {

using detail::hex_value;
using detail::is_ascii_hex_digit;

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(static_cast<unsigned char>(text[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(text[i + 2]))));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace zorvek::url
