#pragma once

// Fixtures of the download, apply, repair and start-up tests: a signed update server (zorvek-publish +
// nginx), an update engine over a runtime root pointed at it, a release installed as an apply leaves it, a
// plan made by a real update check or straight from a published manifest, and the game folder read back
// whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_test_support.hpp"
#include "zorvek/common/file_read.hpp"
#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/testing/release_repository.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/update/check_for_updates.hpp"
#include "zorvek/update/staging_area.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update::test {

namespace fs = std::filesystem;
using zorvek::testing::GameFiles;

// Release A and release B: B replaces two files, adds two (one in a new folder) and drops one.
inline GameFiles release_a() {
    return {
        {"bin/game", "game program 1.0.0"},
        {"data/a.pak", std::string(70000, 'a')},
        {"data/keep.pak", "unchanged in both releases"},
        {"data/old.pak", "only in 1.0.0"},
    };
}
inline GameFiles release_b() {
    return {
        {"bin/game", "game program 2.0.0, longer than before"},
        {"data/a.pak", std::string(90000, 'b')},
        {"data/keep.pak", "unchanged in both releases"},
        {"data/new.pak", "new in 2.0.0"},
        {"extra/deep/more.pak", "a new folder in 2.0.0"},
    };
}

// The plan of a first install of the published release `version`, made from its signed manifest as the
// server holds it: every file to download, in manifest order. A given operation id replaces the random one.
inline contract::UpdatePlan first_install_plan(const zorvek::testing::ReleaseRepository& repository,
                                               std::string_view version, std::string operation_id = {}) {
    const auto bytes = read_whole_file(repository.manifest_path(version));
    EXPECT_TRUE(bytes.ok()) << repository.manifest_path(version);
    auto manifest = core::parse_game_manifest(bytes.value());
    EXPECT_TRUE(manifest.ok()) << (manifest.ok() ? "" : manifest.error().diagnostic_message);
    contract::UpdatePlan plan =
        contract::new_update_plan(std::nullopt, std::move(manifest).value(), core::sha256_hex(bytes.value()));
    if (!operation_id.empty()) {
        plan.operation_id = std::move(operation_id);
    }
    for (const auto& entry : plan.manifest.payload.files) {
        plan.files_to_download.push_back(contract::planned_file_from_manifest_file(entry));
    }
    return contract::finalize_update_plan(std::move(plan));
}

// Writes a file, making its folders.
inline void put_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    zorvek::testing::write_file(path, bytes);
}

// Every file under the game folder but the staging folder, with its bytes.
inline GameFiles game_folder_files(const core::RuntimePaths& paths) {
    GameFiles files;
    if (!fs::exists(paths.game_dir)) {
        return files;
    }
    for (auto it = fs::recursive_directory_iterator(paths.game_dir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == paths.staging_dir || it->path() == paths.rollback_dir) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) {
            files[fs::relative(it->path(), paths.game_dir).generic_string()] = zorvek::testing::read_file(it->path());
        }
    }
    return files;
}

// The staging folders left under `.staging`, by name.
inline std::vector<std::string> staging_folders(const core::RuntimePaths& paths) {
    std::vector<std::string> names;
    if (fs::exists(paths.staging_dir)) {
        for (const auto& entry : fs::directory_iterator(paths.staging_dir)) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

class ApplyFixture : public ::testing::Test {
public:
    ApplyFixture()
        : repository_(temp_.path() / "repository"),
          paths_(core::runtime_paths_from_root(temp_.path() / "runtime").value()) {}

    void SetUp() override { service_.emplace(make_service()); }

    // A new engine over the runtime root (its free-space probe replaced when one is given), its settings
    // pointed at the repository.
    UpdateService make_service(std::shared_ptr<const DiskSpaceProvider> disk_space = nullptr) const {
        UpdateServiceConfig config = new_update_service_config(paths_, repository_.public_key(), "0.1.3");
        if (disk_space) {
            config.disk_space = std::move(disk_space);
        }
        auto created = UpdateService::create(std::move(config));
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : core::launcher_error_debug_text(created.error()));
        UpdateService service = std::move(created).value();
        core::LauncherSettings settings = core::default_development_settings();
        settings.update_base_url = repository_.origin();
        settings.request_timeout_seconds = 5;
        EXPECT_TRUE(core::save_settings_to_database(service.settings_store(), settings).ok());
        return service;
    }

    UpdateService& service() { return *service_; }
    core::LauncherDatabase database() { return service_->database(); }
    const core::RuntimePaths& paths() const { return paths_; }
    zorvek::testing::ReleaseRepository& repository() { return repository_; }

    // Publishes `version` and lays it out as installed.
    void install(std::string_view version, const GameFiles& files) {
        repository_.publish(version, files);
        zorvek::testing::install_published(repository_, version, paths_, database());
    }

    // A real update check against the server; the engine is `update_required` afterwards.
    SharedUpdatePlan check() { return check(service()); }
    static SharedUpdatePlan check(UpdateService& service) {
        auto plan = check_for_updates_flow(service);
        EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : core::launcher_error_debug_text(plan.error()));
        return std::move(plan).value();
    }

    // What a finished download leaves: the plan staged and its files in `downloads`, copied from the
    // server's folder, and the engine `verifying`.
    StagedUpdate stage_downloaded(const SharedUpdatePlan& plan) {
        auto staged = stage_update(paths_, plan);
        EXPECT_TRUE(staged.ok());
        for (const auto& file : plan->files_to_download) {
            const fs::path served = repository_.served_file(plan->to_version.as_str(), file.path.as_str());
            const fs::path target = staging_download_path(staged->staging, file.path.as_str());
            fs::create_directories(target.parent_path());
            fs::copy_file(served, target, fs::copy_options::overwrite_existing);
        }
        EXPECT_TRUE(service().state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::DownloadStarted)).ok());
        EXPECT_TRUE(service().state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::DownloadCompleted)).ok());
        return std::move(staged).value();
    }

    std::vector<core::UpdateHistoryRecord> apply_rows() {
        auto rows = database().list_update_history();
        EXPECT_TRUE(rows.ok());
        std::vector<core::UpdateHistoryRecord> applies;
        for (auto& row : rows.value()) {
            if (row.operation == "apply") {
                applies.push_back(std::move(row));
            }
        }
        return applies;
    }

    std::string installed_version() {
        auto release = database().get_installed_release();
        EXPECT_TRUE(release.ok());
        return release.value() ? release.value()->version.as_str() : std::string("none");
    }

    // The installed_files rows as path -> sha256.
    std::map<std::string, std::string> installed_rows() {
        auto rows = database().list_installed_files();
        EXPECT_TRUE(rows.ok());
        std::map<std::string, std::string> result;
        for (const auto& row : rows.value()) {
            result[row.path.as_str()] = row.sha256.as_str();
        }
        return result;
    }

    static std::map<std::string, std::string> digests_of(const GameFiles& files) {
        std::map<std::string, std::string> result;
        for (const auto& [path, bytes] : files) {
            result[path] = core::sha256_hex(bytes);
        }
        return result;
    }

    core::LauncherState state() const { return service_->state_machine().state(); }

    zorvek::testing::TempFolder temp_;
    zorvek::testing::ReleaseRepository repository_;
    core::RuntimePaths paths_;
    std::optional<UpdateService> service_;
};

}  // namespace zorvek::update::test
