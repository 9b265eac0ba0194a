#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvek {

// True for the characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point) noexcept;

// The text without the Unicode white space at its two ends. Bytes that are not valid UTF-8 are never
// white space.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// The words of a text: the runs between Unicode white space; never an empty word.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// A copy in which only the ASCII capitals A to Z are lower-cased; every other byte stays as it is.
std::string ascii_lowercase(std::string_view text);

// Decodes the UTF-8 character that starts at `text[index]`; on success stores its code point and length.
// Returns false for a byte that does not start a valid UTF-8 sequence.
bool decode_utf8_at(std::string_view text, std::size_t index, char32_t& code_point, std::size_t& length) noexcept;

// True when the bytes are valid UTF-8 from start to end: no stray continuation byte, overlong form,
// surrogate, code point above U+10FFFF or cut sequence. The empty text is valid; NUL is a valid character.
bool is_valid_utf8(std::string_view text) noexcept;

// The bytes as UTF-8 text, each invalid or cut sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zorvek
