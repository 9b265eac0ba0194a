#pragma once

// What the shell hands to the launcher service when it builds it.

#include <filesystem>
#include <string>

#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/core/update_origin.hpp"

namespace zorvek::service {

struct LauncherServiceConfig {
    core::RuntimePaths runtime_paths;
    // Where the public update key document comes from.
    core::PublicKeySource public_key;
    // The launcher's own version.
    std::string launcher_version;
    // The defaults of the running mode.
    core::LauncherSettings default_settings;
    // The update origins allowed in the running mode.
    core::UpdateOriginPolicy origin_policy;
};

}  // namespace zorvek::service
