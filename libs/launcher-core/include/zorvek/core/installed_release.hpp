#pragma once

#include "zorvek/contract/release_enums.hpp"
#include "zorvek/contract/value_types.hpp"

namespace zorvek::core {

// The game release installed in the game folder: the one row of `installed_release`.
struct InstalledRelease {
    contract::Product product;
    contract::SemanticVersion version;
    contract::UpdateChannel channel;
    contract::Platform platform;
    contract::Architecture architecture;
    contract::Sha256Hex manifest_sha256;
    contract::UtcTimestamp installed_at_utc;
    contract::UtcTimestamp updated_at_utc;
    contract::ManagedPath executable_path;

    friend bool operator==(const InstalledRelease&, const InstalledRelease&) = default;
};

}  // namespace zorvek::core
