// The SemVer 2.0.0 grammar with 64-bit version numbers, and the order of versions: precedence first,
// then build metadata, no build metadata ranking below any.
#include <compare>
#include <cstdint>
#include <optional>

#include "zorvek/common/text.hpp"
#include "zorvek/contract/value_types.hpp"

namespace zorvek::contract {

namespace {

// The two texts are views into the string being parsed and are valid only while that string lives.
struct ParsedVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string_view pre_release;  // empty when absent
    std::string_view build;        // empty when absent
};

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Letters, digits and the hyphen are the characters SemVer allows inside pre-release and build
// identifiers.
bool is_identifier_char(char c) noexcept {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) noexcept {
    for (const char c : text) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

// A version number: digits without a leading zero, at most 18446744073709551615.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    // "0" is accepted but "01" is not, and an empty text or one with any non-digit fails.
    if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Overflow guard before multiplying: with value 1844674407370955161, a next digit of 5
        // fits exactly, while 6 makes value exceed (max - 6) / 10 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Calls `each` with every piece of `text` split at full stops (an empty text gives one empty piece).
template <class F>
bool for_each_identifier(std::string_view text, F&& each) {
    std::size_t start = 0;
    while (true) {
        // "a.b" gives "a" then "b"; "a." gives "a" then an empty piece, which the callers reject.
        const std::size_t dot = text.find('.', start);
        const std::string_view piece =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!each(piece)) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

// numeric_without_leading_zero is true for the pre-release, where "01" is refused, and false for
// build metadata, where "01" is allowed.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
    return for_each_identifier(text, [&](std::string_view id) {
        if (id.empty()) {
            return false;
        }
        for (const char c : id) {
            if (!is_identifier_char(c)) {
                return false;
            }
        }
        if (numeric_without_leading_zero && id.size() > 1 && id.front() == '0' && all_digits(id)) {
            return false;
        }
        return true;
    });
}

std::optional<ParsedVersion> parse_version(std::string_view text) {
    ParsedVersion version;
    std::string_view rest = text;
    // Build metadata is cut off first, at the first plus, so a hyphen inside it, as in
    // "1.0.0+a-b", is not taken as a pre-release marker.
    const std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        version.build = rest.substr(plus + 1);
        if (!valid_identifiers(version.build, false)) {
            return std::nullopt;
        }
        rest = rest.substr(0, plus);
    }
    // The first hyphen starts the pre-release and later hyphens belong to it, so "1.0.0-rc-1" has
    // the pre-release "rc-1".
    const std::size_t hyphen = rest.find('-');
    if (hyphen != std::string_view::npos) {
        version.pre_release = rest.substr(hyphen + 1);
        if (!valid_identifiers(version.pre_release, true)) {
            return std::nullopt;
        }
        rest = rest.substr(0, hyphen);
    }
    std::uint64_t* const parts[3] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = i < 2 ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos) {
            return std::nullopt;
        }
        const auto number = parse_number(rest.substr(0, dot));
        if (!number) {
            return std::nullopt;
        }
        *parts[i] = *number;
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    return version;
}

// Compares two all-digit texts by numeric value, whatever their length or leading zeros.
std::strong_ordering compare_numeric_value(std::string_view a, std::string_view b) {
    // Leading zeros are dropped, so "007" and "7" both become "7" and an all-zero text becomes
    // empty; then the longer digit string is larger, and equal lengths compare as text.
    const auto strip = [](std::string_view s) {
        const std::size_t first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    const std::string_view x = strip(a);
    const std::string_view y = strip(b);
    if (x.size() != y.size()) {
        return x.size() <=> y.size();
    }
    return x.compare(y) <=> 0;
}

// Dot-separated identifiers in turn: numeric ones by value and below alphanumeric ones, alphanumeric
// ones in ASCII order, a shorter list below a longer one that begins with it. In build metadata, equal
// numeric values rank the longer text above.
std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b, bool longer_numeric_above) {
    std::size_t ia = 0;
    std::size_t ib = 0;
    while (true) {
        // After a list's last piece, its index is one past its size, which marks it as used up.
        // Comparing "alpha" with "alpha.1", ia reaches 6 past size 5 while ib is 6 within size 7,
        // so the first list ranks below.
        const bool a_done = ia > a.size();
        const bool b_done = ib > b.size();
        if (a_done || b_done) {
            return b_done <=> a_done;  // the list that still has identifiers ranks above
        }
        std::size_t ea = a.find('.', ia);
        std::size_t eb = b.find('.', ib);
        if (ea == std::string_view::npos) ea = a.size();
        if (eb == std::string_view::npos) eb = b.size();
        const std::string_view x = a.substr(ia, ea - ia);
        const std::string_view y = b.substr(ib, eb - ib);
        const bool x_numeric = all_digits(x);
        const bool y_numeric = all_digits(y);
        std::strong_ordering order = std::strong_ordering::equal;
        if (x_numeric && y_numeric) {
            order = compare_numeric_value(x, y);
            // Only for build metadata: "7" and "007" tie in value, and then "007" ranks above as
            // the longer text.
            if (order == 0 && longer_numeric_above) {
                order = x.size() <=> y.size();
            }
        } else if (x_numeric != y_numeric) {
            // A numeric identifier ranks below any alphanumeric one, so "rc.1" is below "rc.a".
            order = x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            order = x.compare(y) <=> 0;
        }
        if (order != 0) {
            return order;
        }
        ia = ea + 1;
        ib = eb + 1;
    }
}

std::strong_ordering compare_parsed(const ParsedVersion& a, const ParsedVersion& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    if (a.pre_release.empty() != b.pre_release.empty()) {
        // A version without a pre-release ranks above one with it.
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (!a.pre_release.empty()) {
        if (auto order = compare_identifier_lists(a.pre_release, b.pre_release, false); order != 0) return order;
    }
    if (a.build.empty() != b.build.empty()) {
        // No build metadata ranks below any.
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // With equal numbers, equal pre-release and no build metadata on either side, the versions are
    // equal.
    if (a.build.empty()) {
        return std::strong_ordering::equal;
    }
    return compare_identifier_lists(a.build, b.build, true);
}

ContractError version_error(const char* message) {
    return ContractError{ContractErrorCode::InvalidManifest, message};
}

zorvek::Result<void, ContractError> check_version_text(std::string_view text) {
    // The text must equal its Unicode-trimmed form before the grammar is tried, so " 1.0.0" gets a
    // different message from "1.0".
    if (text.empty() || trim_unicode_white_space(text).size() != text.size()) {
        return fail(version_error("semantic version must not be empty or padded"));
    }
    if (!parse_version(text)) {
        return fail(version_error("semantic version is not valid SemVer"));
    }
    return {};
}

}  // namespace

ContractResult<SemanticVersion> SemanticVersion::from_str(std::string_view text) {
    return from_string(std::string(text));
}

// The text is stored unchanged once it passes the check; from_str copies into a string and comes
// here.
ContractResult<SemanticVersion> SemanticVersion::from_string(std::string text) {
    ZORVEK_TRY(check_version_text(text));
    return SemanticVersion(std::move(text));
}

std::strong_ordering compare_semantic_versions(const SemanticVersion& left, const SemanticVersion& right) {
    // A SemanticVersion always holds text that parses.
    return compare_parsed(*parse_version(left.as_str()), *parse_version(right.as_str()));
}

// The left text is checked first, and the first failure is returned.
ContractResult<std::strong_ordering> compare_semantic_versions(std::string_view left, std::string_view right) {
    auto a = SemanticVersion::from_str(left);
    if (!a.ok()) {
        return std::move(a).failure();
    }
    auto b = SemanticVersion::from_str(right);
    if (!b.ok()) {
        return std::move(b).failure();
    }
    return compare_semantic_versions(a.value(), b.value());
}

}  // namespace zorvek::contract
