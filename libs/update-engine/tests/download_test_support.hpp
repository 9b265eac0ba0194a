#pragma once

// Fixtures of the download tests: a small release (files with known bytes, its manifest and a plan that
// downloads all of it), the server folder nginx serves it from, fault-server answers with those bytes,
// and an update engine pointed at a server and brought to `update_required`.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game_folder_fixture.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/update_progress.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/update/partial_download.hpp"
#include "zorvek/update/staging_area.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update::test {

// `size` printable bytes that differ with `seed`, so that a file and another version of it never match.
inline std::string text_bytes(std::size_t size, char seed = 'a') {
    std::string bytes(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('!' + (static_cast<std::size_t>(seed) * 7 + i * 13 + i / 97) % 90);
    }
    return bytes;
}

struct ReleaseFile {
    std::string path;
    std::string bytes;
    bool executable = false;
};

// A plan of release 2.0.0, fresh install, that downloads every file, under `operation_id`.
inline contract::UpdatePlan plan_for(const std::vector<ReleaseFile>& files,
                                     std::string operation_id = "0b7f2a6c-3e41-4d5a-8b9c-1d2e3f405162") {
    std::vector<contract::ManifestFile> entries;
    for (const auto& file : files) {
        entries.push_back(manifest_file(file.path, file.bytes, file.executable));
    }
    contract::GameManifest manifest = manifest_of("2.0.0", entries);
    contract::UpdatePlan plan = contract::new_update_plan(std::nullopt, manifest, std::string(64, 'd'));
    plan.operation_id = std::move(operation_id);
    for (const auto& entry : manifest.payload.files) {
        plan.files_to_download.push_back(contract::planned_file_from_manifest_file(entry));
    }
    return contract::finalize_update_plan(std::move(plan));
}

// Lays the files out where manifest_file says the server has them (game/files/{path}).
inline void serve_files(const std::filesystem::path& server_root, const std::vector<ReleaseFile>& files) {
    for (const auto& file : files) {
        const auto path = server_root / "game" / "files" / file.path;
        std::filesystem::create_directories(path.parent_path());
        zorvek::testing::write_file(path, file.bytes);
    }
}

// One fault-server answer as JSON: `status` with `body` (text) and any extra members already in JSON.
inline std::string answer(int status, std::string_view body, std::string_view extra = {}) {
    std::string json = "{\"status\": " + std::to_string(status) + ", \"body\": ";
    json::append_json_string(json, body);
    if (!extra.empty()) {
        json += ", ";
        json += extra;
    }
    return json + "}";
}

// Where a planned file and its partial file lie in the staging folder of `area`.
inline std::filesystem::path downloaded_path(const StagingArea& area, std::string_view path) {
    return staging_download_path(area, path);
}
inline std::filesystem::path partial_path(const StagingArea& area, std::string_view path) {
    return partial_download_path(staging_download_path(area, path)).value();
}

inline void write_with_parents(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    zorvek::testing::write_file(path, bytes);
}

inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The progress reports made after each completed file (those made while a file arrives are left out):
// each one completes one more file.
inline std::vector<core::UpdateProgress> after_file_reports(const std::vector<core::UpdateProgress>& reports) {
    std::vector<core::UpdateProgress> after;
    std::uint64_t completed = 0;
    for (const auto& report : reports) {
        if (report.files_completed != completed) {
            after.push_back(report);
            completed = report.files_completed;
        }
    }
    return after;
}

// A free-space probe with a fixed answer.
class FixedDiskSpace final : public DiskSpaceProvider {
public:
    explicit FixedDiskSpace(std::uint64_t bytes) : bytes_(bytes) {}
    core::CoreResult<std::uint64_t> available_bytes(const std::filesystem::path&) const override { return bytes_; }

private:
    std::uint64_t bytes_;
};

// An update engine over `paths` whose stored update_base_url is `base_url`, in state `update_required`
// (as after a check that found an update).
inline UpdateService engine_for(const core::RuntimePaths& paths, const std::string& base_url,
                                std::shared_ptr<const DiskSpaceProvider> disk_space = nullptr) {
    UpdateServiceConfig config = new_update_service_config(paths, paths.root / "key.json", "0.1.3");
    if (disk_space) {
        config.disk_space = std::move(disk_space);
    }
    auto created = UpdateService::create(std::move(config));
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : core::launcher_error_debug_text(created.error()));
    UpdateService service = std::move(created).value();
    core::LauncherSettings settings = core::default_development_settings();
    settings.update_base_url = base_url;
    settings.request_timeout_seconds = 5;
    EXPECT_TRUE(core::save_settings_to_database(service.settings_store(), settings).ok());
    EXPECT_TRUE(service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::CheckStarted)).ok());
    EXPECT_TRUE(service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::UpdateFound)).ok());
    return service;
}

}  // namespace zorvek::update::test
