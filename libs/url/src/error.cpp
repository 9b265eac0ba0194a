/*
 * Gives each ParseError the short English text used as an error's source message.
 */
#include "zorvek/url/error.hpp"

namespace zorvek::url {

std::string_view parse_error_text(ParseError error) noexcept {
    switch (error) {
        case ParseError::RelativeWithoutBase: return "relative URL without a base";
        case ParseError::MissingHost: return "empty host";
        case ParseError::InvalidPort: return "invalid port number";
        case ParseError::InvalidIpv4Address: return "invalid IPv4 address";
        case ParseError::InvalidIpv6Address: return "invalid IPv6 address";
        case ParseError::InvalidDomainName: return "invalid international domain name";
        case ParseError::ForbiddenDomainCodePoint: return "invalid domain character";
        case ParseError::ForbiddenHostCodePoint: return "invalid host character";
    }
    // Reached only for a value matching no enumerator, for example one cast from an integer, which
    // gets a generic text.
    return "invalid URL";
}

}  // namespace zorvek::url
