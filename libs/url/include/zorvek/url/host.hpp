#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"
#include "zorvek/url/error.hpp"

namespace zorvek::url {

enum class HostType : std::uint8_t {
    None,    // the URL has no host at all (for example "mailto:x" or "sc:/x")
    Empty,   // an empty host ("file:///x", "sc:///x")
    Domain,  // an ASCII domain, lower case, after IDNA processing
    Ipv4,
    Ipv6,
    Opaque,  // the host of a non-special URL, percent-encoded as written
};

using Ipv6Address = std::array<std::uint16_t, 8>;

// A parsed host. `text` holds the domain or opaque host; the addresses are set for their own types.
struct Host {
    HostType type = HostType::Empty;
    std::string text;
    std::uint32_t ipv4 = 0;
    Ipv6Address ipv6{};

    // The host as it appears in a URL: IPv4 dotted decimal, IPv6 compressed in square brackets.
    std::string serialize() const;

    friend bool operator==(const Host&, const Host&) = default;
};

// Parses the host part of a URL. `is_opaque` is true for the hosts of non-special schemes.
zorvek::Result<Host, ParseError> parse_host(std::string_view input, bool is_opaque);

// The IPv4 parser (numbers in decimal, octal with a leading 0 and hexadecimal with 0x; one to four parts).
zorvek::Result<std::uint32_t, ParseError> parse_ipv4(std::string_view input);

// The IPv6 parser, for the text between the square brackets.
zorvek::Result<Ipv6Address, ParseError> parse_ipv6(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace zorvek::url
