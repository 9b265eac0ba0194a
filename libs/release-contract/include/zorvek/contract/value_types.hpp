#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/text_rules.hpp"

namespace zorvek::contract {

// A SHA-256 digest: exactly 64 hexadecimal characters, held in lower case.
class Sha256Hex {
public:
    static ContractResult<Sha256Hex> from_str(std::string_view text);
    static ContractResult<Sha256Hex> from_string(std::string text);
    const std::string& as_str() const noexcept { return text_; }
    friend bool operator==(const Sha256Hex&, const Sha256Hex&) = default;

private:
    explicit Sha256Hex(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// A point in time in UTC, held as its canonical RFC 3339 text.
class UtcTimestamp {
public:
    static ContractResult<UtcTimestamp> from_str(std::string_view text);
    static ContractResult<UtcTimestamp> from_string(std::string text);
    static ContractResult<UtcTimestamp> from_date_time(const UtcDateTime& value);
    const std::string& as_str() const noexcept { return text_; }
    friend bool operator==(const UtcTimestamp&, const UtcTimestamp&) = default;

private:
    explicit UtcTimestamp(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Valid SemVer 2.0.0 text, not empty and not padded; held exactly as received.
class SemanticVersion {
public:
    static ContractResult<SemanticVersion> from_str(std::string_view text);
    static ContractResult<SemanticVersion> from_string(std::string text);
    const std::string& as_str() const noexcept { return text_; }
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;

private:
    explicit SemanticVersion(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// A safe relative path of a game file; held exactly as received.
class ManagedPath {
public:
    static ContractResult<ManagedPath> from_string(std::string text);
    const std::string& as_str() const noexcept { return text_; }
    friend bool operator==(const ManagedPath&, const ManagedPath&) = default;

private:
    explicit ManagedPath(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The canonical text of a point in time: seconds, then a fraction without trailing zeros, then Z.
ContractResult<std::string> format_utc_timestamp(const UtcDateTime& value);

// The date and time of day in UTC that lies `seconds` after 1970-01-01T00:00:00Z (before it when
// negative); absent when the nanoseconds exceed 999999999 or the year does not fit the field.
std::optional<UtcDateTime> utc_date_time_from_unix(std::int64_t seconds, std::uint32_t nanosecond);

// The current time as canonical RFC 3339 UTC text; "1970-01-01T00:00:00Z" when it cannot be written.
std::string now_utc_rfc3339();

// SemVer precedence; when equal in precedence the build metadata decides, none ranking below any:
// its identifiers in turn, numeric ones by value (equal values: the longer text above) and below
// alphanumeric ones, alphanumeric ones in ASCII order, a shorter list below a longer one that begins
// with it. So the order is `equal` exactly when the texts are equal.
std::strong_ordering compare_semantic_versions(const SemanticVersion& left, const SemanticVersion& right);

// The same for two texts; fails with the version rule's error (that of `SemanticVersion::from_str`)
// for the first text that is not a valid version.
ContractResult<std::strong_ordering> compare_semantic_versions(std::string_view left, std::string_view right);

// A random version 4 UUID in hyphenated lower-case form.
std::string new_uuid_v4();

}  // namespace zorvek::contract
