#pragma once

#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"
#include "zorvek/url/error.hpp"

namespace zorvek::url::detail {

// Domain to ASCII, not strict: an ASCII domain is only lower-cased; anything else goes through UTS #46
// ToASCII (non-transitional, without the STD3 rules).
// Fails on an empty result and on a result that holds a forbidden domain code point.
zorvek::Result<std::string, ParseError> domain_to_ascii(std::string_view domain);

bool is_forbidden_host_code_point(char c) noexcept;
bool is_forbidden_domain_code_point(char c) noexcept;

}  // namespace zorvek::url::detail
