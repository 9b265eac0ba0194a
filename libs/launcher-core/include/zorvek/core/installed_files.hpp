#pragma once

#include <cstdint>
#include <optional>

#include "zorvek/contract/value_types.hpp"

namespace zorvek::core {

// One managed file of the installed release: a row of `installed_files`.
struct InstalledFile {
    contract::ManagedPath path;
    std::uint64_t size_bytes = 0;
    contract::Sha256Hex sha256;
    bool executable = false;
    contract::UtcTimestamp installed_at_utc;
    std::optional<contract::UtcTimestamp> verified_at_utc;
    contract::SemanticVersion release_version;

    friend bool operator==(const InstalledFile&, const InstalledFile&) = default;
};

// The path and size of an installed file: what planning needs of a row.
struct InstalledFileSize {
    contract::ManagedPath path;
    std::uint64_t size_bytes = 0;

    friend bool operator==(const InstalledFileSize&, const InstalledFileSize&) = default;
};

}  // namespace zorvek::core
