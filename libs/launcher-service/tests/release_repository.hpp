#pragma once

// The launcher service's tests use the shared update server fixture under their own namespace, with a
// launcher pointed at it and the game folder read back whole.

#include <filesystem>
#include <string>

#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/service/launcher_service.hpp"
#include "zorvek/testing/release_repository.hpp"

namespace zorvek::service::test {

namespace fs = std::filesystem;
using zorvek::testing::GameFiles;
using zorvek::testing::game_files;
using zorvek::testing::install_published;
using zorvek::testing::PublishOptions;
using zorvek::testing::ReleaseRepository;

// An initialized launcher over `root` whose update server is the repository's, trusting `public_key`.
inline LauncherService launcher_for(const ReleaseRepository& repository, const fs::path& root,
                                    core::PublicKeySource public_key) {
    auto created = LauncherService::create(LauncherServiceConfig{
        .runtime_paths = core::runtime_paths_from_root(root).value(),
        .public_key = std::move(public_key),
        .launcher_version = "0.1.3",
        .default_settings = core::default_development_settings(),
        .origin_policy = core::development_origin_policy(),
    });
    EXPECT_TRUE(created.ok());
    LauncherService service = std::move(created).value();
    EXPECT_TRUE(service.initialize_launcher().ok());
    auto settings = core::default_development_settings();
    settings.update_base_url = repository.origin();
    EXPECT_TRUE(service.save_settings(settings).ok());
    return service;
}

// The same, trusting the key document at `public_key` (the repository's own when empty).
inline LauncherService launcher_for(const ReleaseRepository& repository, const fs::path& root,
                                    fs::path public_key = {}) {
    return launcher_for(repository, root,
                        core::PublicKeySource(public_key.empty() ? repository.public_key() : public_key));
}

// Every file of the game folder with its bytes, the staging folder left out.
inline GameFiles game_folder(const core::RuntimePaths& paths) {
    GameFiles files;
    if (!fs::exists(paths.game_dir)) {
        return files;
    }
    for (auto it = fs::recursive_directory_iterator(paths.game_dir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == paths.staging_dir) {
            it.disable_recursion_pending();
        } else if (!it->is_directory()) {
            files[fs::relative(it->path(), paths.game_dir).generic_string()] = zorvek::testing::read_file(it->path());
        }
    }
    return files;
}

}  // namespace zorvek::service::test
