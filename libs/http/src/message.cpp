/*
 * Searches header fields by name, ignoring ASCII case. Reads the first Content-Length field as a
 * strict unsigned decimal that must fit in 64 bits.
 */
#include "zorvek/http/message.hpp"

#include <limits>

namespace zorvek::http {

namespace {

// Only A to Z are folded to lower case. Bytes outside ASCII must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The first matching field wins, and any later fields with the same name are ignored.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (equal_ignoring_ascii_case(header.name, name)) {
            return std::string_view(header.value);
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> declared_content_length(const Headers& headers) {
    const auto value = find_header(headers, "Content-Length");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t length = 0;
    for (const char c : *value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // This rejects the digit if length × 10 + digit would exceed the maximum. Example: at
        // 1844674407370955161, digit 5 passes and reaches the 64-bit maximum, but digit 6 fails.
        if (length > (kMax - digit) / 10) {
            return std::nullopt;
        }
        length = length * 10 + digit;
    }
    return length;
}

}  // namespace zorvek::http
