/*
 * Holds the IP address helpers that the backend origin checks use and the resolver that asks the
 * operating system for a name's addresses. An IpAddress is raw bytes plus an IPv6 flag, rendered
 * with inet_ntop and parsed with inet_pton. system_host_resolver returns a function that looks a
 * name up with getaddrinfo and yields each distinct IPv4 or IPv6 address once, in the order found.
 */
#include "zorvek/backend/host_resolver.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zorvek::backend {

std::string IpAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

bool IpAddress::is_loopback() const noexcept {
    if (!ipv6) {
        return bytes[0] == 127;
    }
    static constexpr std::array<std::uint8_t, 16> kIpv6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return bytes == kIpv6Loopback;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    const std::string copy(text);
    IpAddress address;
    // IPv4 is tried first and fills only the first four bytes; the IPv6 flag is set only if that
    // attempt fails.
    if (::inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
        return address;
    }
    address.ipv6 = true;
    if (::inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
        return address;
    }
    return std::nullopt;
}

HostResolver system_host_resolver() {
    return [](const std::string& host, std::uint16_t port) -> zorvek::Result<std::vector<IpAddress>, std::string> {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        if (status != 0) {
            return fail(std::string(::gai_strerror(status)));
        }
        // Frees the getaddrinfo list on every return after a successful lookup.
        const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
        std::vector<IpAddress> addresses;
        for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
            IpAddress address;
            if (entry->ai_family == AF_INET) {
                const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
                std::memcpy(address.bytes.data(), &v4->sin_addr, 4);
            } else if (entry->ai_family == AF_INET6) {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
                address.ipv6 = true;
                std::memcpy(address.bytes.data(), &v6->sin6_addr, 16);
            } else {
                continue;
            }
            // Drops repeated addresses while keeping the first-seen order, so the list has no
            // repeats.
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
                addresses.push_back(address);
            }
        }
        return addresses;
    };
}

}  // namespace zorvek::backend
