#pragma once

#include <string>
#include <string_view>

namespace zorvek::url {

// Percent-decoding of the URL syntax: each "%" followed by two hexadecimal digits becomes the byte they
// name; everything else, a "%" without two digits included, stays as it is. The result may hold bytes
// that are not valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace zorvek::url
