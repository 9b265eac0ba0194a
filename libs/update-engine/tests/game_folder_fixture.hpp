#pragma once

// A runtime root in a temp folder, with its folders, its migrated database and helpers to lay out game
// files, installed rows and the manifests that describe them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/latest_release_pointer.hpp"
#include "zorvek/core/database.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/installed_files.hpp"
#include "zorvek/core/installed_release.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "engine_test_support.hpp"

namespace zorvek::update::test {

inline contract::Sha256Hex digest_of(std::string_view bytes) {
    return contract::Sha256Hex::from_string(core::sha256_hex(bytes)).value();
}
inline contract::UtcTimestamp timestamp(std::string_view text) {
    return contract::UtcTimestamp::from_str(text).value();
}

// The manifest entry of a file with these bytes, served under game/files/{path}.
inline contract::ManifestFile manifest_file(std::string_view path, std::string_view bytes, bool executable = false) {
    return contract::ManifestFile{managed(std::string(path)), bytes.size(), digest_of(bytes), executable, false,
                                  "game/files/" + std::string(path), std::nullopt, std::nullopt};
}

// The installed_files row of a file with these bytes.
inline core::InstalledFile installed_file(std::string_view path, std::string_view bytes,
                                          std::string_view release = "1.0.0") {
    return core::InstalledFile{managed(std::string(path)),  bytes.size(), digest_of(bytes), false, timestamp("2026-01-01T00:00:00Z"),
                               std::nullopt,   version(release)};
}

// A manifest of these files for `game_version`, stable, linux x86_64, origin http://127.0.0.1:7878/; the
// executable is the first file. The signature text is a placeholder: planning never checks it.
inline contract::GameManifest manifest_of(std::string_view game_version, std::vector<contract::ManifestFile> files) {
    std::uint64_t total = 0;
    for (const auto& file : files) {
        total += file.size_bytes;
    }
    contract::ManagedPath executable = files.empty() ? managed("game.bin") : files.front().path;
    return contract::GameManifest{
        contract::GameManifestPayload{1, contract::Product::Game, version(game_version), contract::UpdateChannel::Stable,
                                      contract::Platform::Linux, contract::Architecture::X86_64,
                                      timestamp("2026-02-01T00:00:00Z"), "http://127.0.0.1:7878/", std::move(files),
                                      std::move(executable), total},
        contract::ManifestSignature{"ed25519", "c2lnbmF0dXJlLXRleHQtMTIzNA", std::nullopt},
    };
}

// The pointer that names `manifest`, with another version text when `latest_version` is given.
inline contract::LatestReleasePointer pointer_for(const contract::GameManifest& manifest,
                                                  std::string_view latest_version = {}) {
    return contract::LatestReleasePointer{
        contract::Product::Game,
        manifest.payload.channel,
        latest_version.empty() ? manifest.payload.game_version : version(latest_version),
        "http://127.0.0.1:7878/game/manifests/" + manifest.payload.game_version.as_str() + ".json",
        digest_of("manifest"),
        manifest.signature,
        manifest.payload.published_at_utc,
        std::nullopt,
        std::nullopt,
    };
}

// A runtime root with its folders made and its database open.
class GameFolderTest : public ::testing::Test {
public:
    void SetUp() override { fresh_root(); }

    // Starts over in a new runtime root beside the last one: empty folders, a new database.
    void fresh_root() {
        connection_ = core::SqliteConnection();
        auto paths = core::runtime_paths_from_root(temp_.path() / ("root-" + std::to_string(++roots_)));
        ASSERT_TRUE(paths.ok());
        paths_ = std::move(paths).value();
        ASSERT_TRUE(core::create_runtime_directories(paths_).ok());
        auto opened = core::open_database(paths_.database_path);
        ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
        connection_ = std::move(opened).value();
    }

    const core::RuntimePaths& paths() const { return paths_; }
    core::LauncherDatabase database() const { return core::LauncherDatabase(connection_); }
    std::filesystem::path game_path(std::string_view relative) const { return paths_.game_dir / relative; }

    // Writes a game file, making its folders.
    void write_game_file(std::string_view relative, std::string_view bytes) const {
        std::filesystem::create_directories(game_path(relative).parent_path());
        zorvek::testing::write_file(game_path(relative), bytes);
    }

    // Records `release_version` as installed with exactly these file rows.
    void install(std::string_view release_version, const std::vector<core::InstalledFile>& files) const {
        const core::InstalledRelease release{contract::Product::Game,
                                             version(release_version),
                                             contract::UpdateChannel::Beta,
                                             contract::Platform::Linux,
                                             contract::Architecture::X86_64,
                                             digest_of("installed manifest"),
                                             timestamp("2026-01-01T00:00:00Z"),
                                             timestamp("2026-01-02T03:04:05Z"),
                                             managed("bin/game")};
        ASSERT_TRUE(database().upsert_installed_release(release).ok());
        ASSERT_TRUE(database().replace_installed_files(files).ok());
    }

    zorvek::testing::TempFolder temp_;
    core::RuntimePaths paths_;
    core::SqliteConnection connection_;
    int roots_ = 0;
};

}  // namespace zorvek::update::test
