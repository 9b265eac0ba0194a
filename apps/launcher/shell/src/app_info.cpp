/*
 * Builds the record that get_app_info answers with and writes it as one JSON object. The record
 * holds the launcher version, the build's platform and architecture, and the display form of the
 * runtime root. The root comes from the repository root, found from the build's application source
 * directory, together with the environment snapshot.
 */
#include "zorvek/shell/app_info.hpp"

#include "zorvek/contract/release_enums.hpp"
#include "zorvek/launcher/packaged_config.hpp"
#include "zorvek/update/update_service_config.hpp"

namespace zorvek::shell {

// Either step ends the build early. A repository root that cannot be resolved passes its failure
// on unchanged, and a runtime path error is turned into text by core::format_runtime_path_error.
zorvek::Result<AppInfo, std::string> build_app_info(const LauncherEnvironment& environment, const BuildFacts& build) {
    auto repository_root = resolve_repository_root(build.application_source_dir);
    if (!repository_root.ok()) {
        return std::move(repository_root).failure();
    }
    // The mode and the paths are both judged on the same `environment` snapshot, so they see the
    // same variables.
    auto paths = launcher_runtime_paths(environment, launcher_mode(environment), repository_root.value());
    if (!paths.ok()) {
        return fail(core::format_runtime_path_error(paths.error()));
    }
    return AppInfo{
        .launcher_version = std::string(launcher::kLauncherVersion),
        .platform = std::string(contract::to_text(update::kBuildPlatform)),
        .architecture = std::string(contract::to_text(update::kBuildArchitecture)),
        .zorvek_home = core::display_path(paths->root),
    };
}

// The four keys are snake_case and are written in this fixed order.
void write_app_info(json::Writer& writer, const AppInfo& info) {
    writer.begin_object();
    writer.key("launcher_version");
    writer.string(info.launcher_version);
    writer.key("platform");
    writer.string(info.platform);
    writer.key("architecture");
    writer.string(info.architecture);
    writer.key("zorvek_home");
    writer.string(info.zorvek_home);
    writer.end_object();
}

}  // namespace zorvek::shell
