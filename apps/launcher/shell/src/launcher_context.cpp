/*
 * Works out the launcher service configuration from the process environment and facts fixed at
 * build time, then builds the service. The dev update origin switch picks development or
 * production mode. That mode decides where runtime paths come from, which public key is used, and
 * the default settings and update origin policy. The repository root comes from the build's source
 * folder and is required in both modes, since launcher_service_config fails without it.
 */
#include "zorvek/shell/launcher_context.hpp"

#include <utility>
#include <vector>

#include "zorvek/common/text.hpp"
#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/launcher/packaged_config.hpp"
#include "zorvek/shell/built_in_update_key.hpp"

namespace zorvek::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRepositoryRootFailure = "Could not resolve launcher repository root";

// A variable read as text: absent when it is not set or not UTF-8.
std::optional<std::string_view> unicode_text(const std::optional<std::string>& value) {
    if (!value || !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return std::string_view(*value);
}

}  // namespace

// Copies the source folder fixed at compile time and the built-in update key when one is embedded;
// without it built_in_public_key stays empty.
BuildFacts BuildFacts::of_this_build() {
    BuildFacts build;
    build.application_source_dir = ZORVEK_LAUNCHER_SHELL_SOURCE_DIR;
    if (const auto key = built_in_update_key_document()) {
        build.built_in_public_key = std::string(*key);
    }
    return build;
}

LauncherMode launcher_mode(const LauncherEnvironment& environment) {
    return environment_switch_on(environment.dev_update_origin) ? LauncherMode::Development
                                                                 : LauncherMode::Production;
}

// Drops the last three path components. For /a/b/apps/launcher/shell the names are a, b, apps,
// launcher, shell; the loop keeps indices 0 and 1 (i + 3 < 5), giving /a/b.
zorvek::Result<fs::path, std::string> resolve_repository_root(const fs::path& application_source_dir) {
    // The components after the root ("/"), without the empty one a trailing "/" leaves.
    std::vector<fs::path> names;
    for (const fs::path& part : application_source_dir.relative_path()) {
        if (!part.empty()) {
            names.push_back(part);
        }
    }
    // Fewer than three components cannot lose three. Exactly three is allowed only with a root, so
    // /apps/launcher/shell gives /, while a relative apps/launcher/shell would leave an empty path
    // and fails.
    if (names.size() < 3 || (names.size() == 3 && application_source_dir.root_path().empty())) {
        return fail(std::string(kRepositoryRootFailure));
    }
    fs::path root = application_source_dir.root_path();
    for (std::size_t i = 0; i + 3 < names.size(); ++i) {
        root /= names[i];
    }
    return root;
}

zorvek::Result<fs::path, std::string> resolve_repository_root() {
    return resolve_repository_root(BuildFacts::of_this_build().application_source_dir);
}

core::RuntimePathResult<core::RuntimePaths> launcher_runtime_paths(const LauncherEnvironment& environment,
                                                                  LauncherMode mode, const fs::path& repository_root) {
    // A ZORVEK_HOME that is not UTF-8 is treated as unset in both modes.
    const std::optional<std::string_view> zorvek_home = unicode_text(environment.zorvek_home);
    if (mode == LauncherMode::Production) {
        return core::runtime_paths_for_production(zorvek_home, environment.app_data);
    }
    // In development, runtime_root_from_override receives both the repository root and the
    // override, and its failure is passed on unchanged.
    auto root = core::runtime_root_from_override(repository_root, zorvek_home);
    if (!root.ok()) {
        return std::move(root).failure();
    }
    return core::runtime_paths_from_root(root.value());
}

core::PublicKeySource launcher_public_key(const LauncherEnvironment& environment, LauncherMode mode,
                                          const fs::path& repository_root, const BuildFacts& build) {
    // Production never reads ZORVEK_LAUNCHER_PUBLIC_KEY: only the built-in key counts, and without
    // it the source is marked missing rather than failing here.
    if (mode == LauncherMode::Production) {
        if (build.built_in_public_key) {
            return core::PublicKeySource::built_in(*build.built_in_public_key);
        }
        return core::PublicKeySource::missing();
    }
    // Development takes the key file named by the environment first, else the dev key under the
    // repository's local update repository.
    if (environment.public_key) {
        return fs::path(*environment.public_key);
    }
    return repository_root / "local" / "update-repository" / "keys" / "dev-public-key.json";
}

core::CoreResult<service::LauncherServiceConfig> launcher_service_config(const LauncherEnvironment& environment,
                                                                        const BuildFacts& build) {
    // Each step's failure becomes a LauncherError with its own operation name, and the first
    // failure ends the build of the config.
    auto repository_root = resolve_repository_root(build.application_source_dir);
    if (!repository_root.ok()) {
        return fail(core::new_launcher_error(core::ErrorKind::Internal, "Launcher repository root could not be resolved.",
                                             repository_root.error(), false, "application.repository_root"));
    }
    const LauncherMode mode = launcher_mode(environment);
    core::PublicKeySource public_key = launcher_public_key(environment, mode, repository_root.value(), build);

    auto paths = launcher_runtime_paths(environment, mode, repository_root.value());
    if (!paths.ok()) {
        return fail(core::runtime_path_error_to_launcher_error(paths.error(), "application.runtime_paths"));
    }

    // The packaged version text must parse as a semantic version, and the service gets the parsed
    // value's string form.
    auto version = contract::SemanticVersion::from_str(launcher::kLauncherVersion);
    if (!version.ok()) {
        return fail(core::new_launcher_error(core::ErrorKind::Configuration, "Configuration is invalid.",
                                             contract::format_contract_error(version.error()), false,
                                             "application.launcher_version"));
    }

    const bool production = mode == LauncherMode::Production;
    core::LauncherSettings defaults =
        production ? core::default_production_settings() : core::default_development_settings();
    // Only production reads the trusted update hosts variable; development uses its own policy
    // whatever that variable holds.
    core::UpdateOriginPolicy policy =
        production ? core::production_origin_policy(core::trusted_update_hosts_from_value(
                         environment.trusted_update_hosts ? std::optional<std::string_view>(*environment.trusted_update_hosts)
                                                          : std::nullopt))
                   : core::development_origin_policy();

    return service::LauncherServiceConfig{
        .runtime_paths = std::move(paths).value(),
        .public_key = std::move(public_key),
        .launcher_version = std::string(version->as_str()),
        .default_settings = std::move(defaults),
        .origin_policy = std::move(policy),
    };
}

// A config failure is returned before any service is created.
core::CoreResult<service::LauncherService> build_launcher_context(const LauncherEnvironment& environment,
                                                                  const BuildFacts& build) {
    auto config = launcher_service_config(environment, build);
    if (!config.ok()) {
        return std::move(config).failure();
    }
    return service::LauncherService::create(std::move(config).value());
}

core::CoreResult<service::LauncherService> build_launcher_context() {
    return build_launcher_context(LauncherEnvironment::from_process(), BuildFacts::of_this_build());
}

// Automation needs both development mode and the automation switch, so in production the switch is
// ignored.
bool automation_allowed(const LauncherEnvironment& environment) {
    return launcher_mode(environment) == LauncherMode::Development && environment_switch_on(environment.automation);
}

}  // namespace zorvek::shell
