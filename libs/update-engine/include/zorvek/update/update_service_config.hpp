#pragma once

// What the update engine is built from.

#include <filesystem>
#include <memory>
#include <string>

#include "zorvek/contract/release_enums.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/update/disk_space.hpp"
#include "zorvek/update/game_activity.hpp"

namespace zorvek::update {

// The platform this program was built for.
inline constexpr contract::Platform kBuildPlatform = contract::Platform::Linux;

// The processor architecture this program was built for.
#if defined(__x86_64__)
inline constexpr contract::Architecture kBuildArchitecture = contract::Architecture::X86_64;
#elif defined(__aarch64__)
inline constexpr contract::Architecture kBuildArchitecture = contract::Architecture::Aarch64;
#else
#error "the launcher is built for x86_64 and aarch64 only"
#endif

struct UpdateServiceConfig {
    core::RuntimePaths runtime_paths;
    // Where the public update key document comes from.
    core::PublicKeySource public_key;
    // The running launcher's own version (SemVer text).
    std::string launcher_version;
    // The values of settings that have no stored row.
    core::LauncherSettings default_settings;
    // Which update origins are allowed.
    core::UpdateOriginPolicy origin_policy;
    std::shared_ptr<const GameActivityProvider> game_activity;
    std::shared_ptr<const DiskSpaceProvider> disk_space;
    // What a manifest's target must match.
    contract::Architecture architecture = kBuildArchitecture;
    contract::Platform platform = kBuildPlatform;
};

// A configuration owning the three values, with the development defaults and origin policy, the default
// probes and this build's platform and architecture. The caller puts its own defaults and policy in
// place before the engine is created.
UpdateServiceConfig new_update_service_config(core::RuntimePaths runtime_paths,
                                              core::PublicKeySource public_key,
                                              std::string launcher_version);

}  // namespace zorvek::update
