#pragma once

#include <string>
#include <string_view>

namespace zorvek::url::detail {

// The percent-encode sets of the URL syntax, each a superset of the one before it except for the
// query sets, which are not contained in the fragment set.
enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
};

// Whether `byte` is written as %XX in that set. Every byte of a non-ASCII character is in every set.
bool in_encode_set(unsigned char byte, EncodeSet set) noexcept;

// Appends `text` (UTF-8) with the bytes of `set` written as %XX in upper-case hexadecimal.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);
void append_percent_encoded(std::string& out, char byte, EncodeSet set);

inline bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alphanumeric(int c) noexcept { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline int hex_value(int c) noexcept {
    if (is_ascii_digit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

}  // namespace zorvek::url::detail
