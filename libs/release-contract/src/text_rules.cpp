/*
 * Shared text checks for contract values: a relative path rule that refuses absolute, empty, dot,
 * parent, backslash, colon and control-character paths, and a scan for text that looks like secret
 * material.
 */
#include "zorvek/contract/text_rules.hpp"

#include <array>

#include "zorvek/common/text.hpp"

namespace zorvek::contract {

namespace {

ContractError path_error(const char* message) {
    return ContractError{ContractErrorCode::PathNotAllowed, message};
}

bool is_empty_current_or_parent(std::string_view segment) noexcept {
    return segment.empty() || segment == "." || segment == "..";
}

}  // namespace

zorvek::Result<void, ContractError> validate_relative_path(std::string_view text) {
    // The checks run in order and the first failure is returned, each with the PathNotAllowed
    // code.
    if (text.empty() || trim_unicode_white_space(text).size() != text.size()) {
        return fail(path_error("path must not be empty or padded"));
    }
    if (text.front() == '/') {
        return fail(path_error("absolute paths are not allowed"));
    }
    if (text.find('\\') != std::string_view::npos) {
        return fail(path_error("backslash path separators are not allowed"));
    }
    // A colon anywhere fails, which covers drive prefixes such as "C:x" and schemes such as
    // "http:".
    if (text.find(':') != std::string_view::npos) {
        return fail(path_error("drive, device, and URL-like paths are not allowed"));
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return fail(path_error("control characters are not allowed in paths"));
        }
    }
    // Splits at each slash: "a//b" and "a/" give an empty segment, "./a" a current one and
    // "a/../b" a parent one, and all of these are refused.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string_view segment =
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (is_empty_current_or_parent(segment)) {
            return fail(path_error("empty, current, or parent path segments are not allowed"));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return {};
}

bool contains_secret_material(std::string_view text) {
    static constexpr std::array<std::string_view, 5> kMarkers = {
        "private key", "-----begin", "password=", "token=", "secret=",
    };
    // Lowercasing ASCII first lets the markers match in any case, so "-----BEGIN" and "Password="
    // are found.
    const std::string folded = ascii_lowercase(text);
    for (const auto marker : kMarkers) {
        if (folded.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace zorvek::contract
