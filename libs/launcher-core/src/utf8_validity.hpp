#pragma once

#include <string_view>

#include "zorvek/common/text.hpp"

namespace zorvek::core::detail {

// True when every byte of the text belongs to a valid UTF-8 sequence.
inline bool is_valid_utf8(std::string_view text) noexcept {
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

}  // namespace zorvek::core::detail
