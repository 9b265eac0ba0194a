/*
 * Builds a configuration from the runtime paths, the public key and the launcher version. All
 * other fields get development defaults and the build's architecture and platform, and callers may
 * replace any of them afterwards.
 */
#include "zorvek/update/update_service_config.hpp"

namespace zorvek::update {

UpdateServiceConfig new_update_service_config(core::RuntimePaths runtime_paths,
                                              core::PublicKeySource public_key,
                                              std::string launcher_version) {
    UpdateServiceConfig config;
    config.runtime_paths = std::move(runtime_paths);
    config.public_key = std::move(public_key);
    config.launcher_version = std::move(launcher_version);
    config.default_settings = core::default_development_settings();
    config.origin_policy = core::development_origin_policy();
    config.game_activity = default_game_activity();
    config.disk_space = default_disk_space();
    config.architecture = kBuildArchitecture;
    config.platform = kBuildPlatform;
    return config;
}

}  // namespace zorvek::update
