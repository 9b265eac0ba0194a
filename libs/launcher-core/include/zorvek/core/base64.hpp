#pragma once

#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::core {

// The padded standard base64 text (RFC 4648 section 4) of the bytes.
std::string encode_base64(std::string_view bytes);

// Decodes standard base64 strictly: "=" padding required and exact, no character outside the alphabet
// (white space and the URL-safe "-" and "_" included), and the unused low bits of the last symbol zero.
// So a text is accepted only when it is exactly the encoding of the bytes it decodes to. The error is
// the decoder's own English text.
zorvek::Result<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace zorvek::core
