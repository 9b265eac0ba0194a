#pragma once

// Host name lookup for the development origin rule, behind a function so that tests can give their own
// answers instead of the machine's resolver and hosts file.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/common/result.hpp"

namespace zorvek::backend {

// One IPv4 or IPv6 address.
struct IpAddress {
    bool ipv6 = false;
    // Network byte order; an IPv4 address uses the first four bytes.
    std::array<std::uint8_t, 16> bytes{};

    // Dotted decimal, or the compressed IPv6 form without brackets.
    std::string text() const;
    // An IPv4 address whose first byte is 127, or exactly ::1 (an IPv4-mapped address is not loopback).
    bool is_loopback() const noexcept;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An address literal ("127.0.0.1", "::1"); nothing for any other text.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// Looks a host name up with the port it will be reached on; the addresses, or the lookup's error text.
using HostResolver =
    std::function<zorvek::Result<std::vector<IpAddress>, std::string>(const std::string& host, std::uint16_t port)>;

// The system's resolver (getaddrinfo, TCP addresses of both families), each address once.
HostResolver system_host_resolver();

}  // namespace zorvek::backend
