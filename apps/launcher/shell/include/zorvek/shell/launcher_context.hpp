#pragma once

// How the launcher service is configured: the repository root recorded by the build, development or
// production mode, the runtime root and its layout, the public update key, the launcher version, the
// default settings and the update origins. Nothing is cached: each build of the service reads the
// environment again, and a failed build leaves nothing behind.

#include <filesystem>
#include <optional>
#include <string>

#include "zorvek/common/result.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/service/launcher_service.hpp"
#include "zorvek/service/launcher_service_config.hpp"
#include "zorvek/shell/launcher_environment.hpp"

namespace zorvek::shell {

// What the build recorded about itself.
struct BuildFacts {
    // The shell's source folder in the checkout the program was built from, three levels below the
    // checkout's top folder. On a player's machine it usually does not exist; nothing checks.
    std::filesystem::path application_source_dir;
    // The production public update key document built into the program, when the build named one.
    std::optional<std::string> built_in_public_key;

    static BuildFacts of_this_build();
};

enum class LauncherMode { Development, Production };

// Development when ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN is switched on, production otherwise.
LauncherMode launcher_mode(const LauncherEnvironment& environment);

// The checkout's top folder: the application source folder with its last three components dropped, by
// text alone. Fails with "Could not resolve launcher repository root" when one of them is missing.
zorvek::Result<std::filesystem::path, std::string> resolve_repository_root(
    const std::filesystem::path& application_source_dir);
zorvek::Result<std::filesystem::path, std::string> resolve_repository_root();

// The runtime layout the service uses:
// - production: ZORVEK_HOME (UTF-8 only) trimmed of Unicode white space when set, even when that leaves
//   nothing (which is refused as not absolute), else `ZorvekOnline` in the local application data folder;
// - development: ZORVEK_HOME trimmed (empty refused, relative refused), else `local/runtime` under the
//   repository root.
core::RuntimePathResult<core::RuntimePaths> launcher_runtime_paths(const LauncherEnvironment& environment,
                                                                  LauncherMode mode,
                                                                  const std::filesystem::path& repository_root);

// Where the public update key comes from:
// - development: ZORVEK_LAUNCHER_PUBLIC_KEY exactly as set (not trimmed or checked), else
//   `local/update-repository/keys/dev-public-key.json` under the repository root;
// - production: the document built into the program, or no key at all when the build has none (every
//   update is then refused as a signature failure). Neither the variable nor the checkout is looked at:
//   on a player's machine the checkout path does not exist or is a path someone else could create.
core::PublicKeySource launcher_public_key(const LauncherEnvironment& environment, LauncherMode mode,
                                          const std::filesystem::path& repository_root, const BuildFacts& build);

// The service configuration; the first failing step ends it:
// - the repository root: INTERNAL "Launcher repository root could not be resolved.", operation
//   "application.repository_root";
// - the runtime layout: FILESYSTEM with the path error's text, operation "application.runtime_paths";
// - the launcher version: CONFIGURATION with the contract error's text, operation
//   "application.launcher_version".
// Then the defaults and the origin policy of the mode (production: ZORVEK_TRUSTED_UPDATE_HOSTS added
// to the production update host).
core::CoreResult<service::LauncherServiceConfig> launcher_service_config(const LauncherEnvironment& environment,
                                                                        const BuildFacts& build);

// The service over `launcher_service_config`; the service's own failure is returned as it made it.
core::CoreResult<service::LauncherService> build_launcher_context(const LauncherEnvironment& environment,
                                                                  const BuildFacts& build);
// The same over this process's environment and this build.
core::CoreResult<service::LauncherService> build_launcher_context();

// Whether the window may be driven by WebKitWebDriver: ZORVEK_LAUNCHER_AUTOMATION switched on, in
// development mode only.
bool automation_allowed(const LauncherEnvironment& environment);

}  // namespace zorvek::shell
