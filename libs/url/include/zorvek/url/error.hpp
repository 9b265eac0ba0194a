#pragma once

#include <cstdint>
#include <string_view>

namespace zorvek::url {

// Why a text is not a URL. Each reason has one short English text, used as an error's source message.
enum class ParseError : std::uint8_t {
    RelativeWithoutBase,
    MissingHost,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainName,
    ForbiddenDomainCodePoint,
    ForbiddenHostCodePoint,
};

// "relative URL without a base", "invalid port number", ...
std::string_view parse_error_text(ParseError error) noexcept;

}  // namespace zorvek::url
