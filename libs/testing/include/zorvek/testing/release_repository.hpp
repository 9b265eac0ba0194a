#pragma once

// An update server for the tests of the update engine and the launcher service: a signing key made by `zorvek-publish keygen`,
// releases and news laid out by `zorvek-publish` in a server folder, nginx serving that folder on a free
// loopback port, and what nginx saw. Also the installation of a published release into a runtime root,
// as an apply leaves it (game files and database rows), for the checks that find one.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/common/file_read.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/installed_file_conversions.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/testing/child_process.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/testing/test_servers.hpp"

#ifndef ZORVEK_PUBLISH_BINARY
#error "ZORVEK_PUBLISH_BINARY must name the zorvek-publish program"
#endif

namespace zorvek::testing {

namespace fs = std::filesystem;

// Game files by path.
using GameFiles = std::map<std::string, std::string>;

// A file of `size` zero bytes that takes no disk space (a hole), in place of whatever `path` held.
inline void make_zero_file(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    write_file(path, "");
    fs::resize_file(path, size);
}

// Three files of a release, their bytes naming the version.
inline GameFiles game_files(std::string_view version) {
    const std::string v(version);
    return {
        {"bin/game", "game program " + v},
        {"data/a.pak", std::string(70000, 'a') + v},
        {"data/maps/b.pak", "map b of " + v},
    };
}

struct PublishOptions {
    std::optional<std::string> minimum_launcher_version = std::nullopt;
    // The origin the manifest and the pointer name; the server's own when absent.
    std::optional<std::string> base_url = std::nullopt;
    std::string channel = "stable";
    std::string platform = "linux";
    // Paths published with the owner's execute bit, which the manifest marks as executable.
    std::vector<std::string> executables = {};
    // Further files of the release, each of that many zero bytes, made in the source folder without
    // writing them (the publisher still copies them whole into the server folder).
    std::map<std::string, std::uint64_t> zero_files = {};
};

class ReleaseRepository {
public:
    explicit ReleaseRepository(const fs::path& folder) : folder_(folder) {
        fs::create_directories(server_root());
        run_publisher({"keygen", (folder_ / "keys").string()});
        server_.emplace(server_root());
    }

    fs::path server_root() const { return folder_ / "server"; }
    fs::path public_key() const { return folder_ / "keys" / "public-update-key.json"; }
    // "http://127.0.0.1:PORT/".
    const std::string& origin() const { return server_->base_url(); }
    fs::path manifest_path(std::string_view version) const {
        return server_root() / "game" / "manifests" / (std::string(version) + ".json");
    }
    fs::path pointer_path() const { return server_root() / "game" / "latest.json"; }
    // Where the server keeps a file of a published release.
    fs::path served_file(std::string_view version, std::string_view path) const {
        return server_root() / "game" / "files" / std::string(version) / std::string(path);
    }
    // The nginx in front of the server folder, for its access log in full.
    const NginxServer& server() const { return *server_; }

    // Publishes a release of `files`; the pointer names it afterwards.
    void publish(std::string_view version, const GameFiles& files, const PublishOptions& options = {}) {
        const fs::path source = folder_ / ("source-" + std::string(version));
        for (const auto& [path, bytes] : files) {
            fs::create_directories((source / path).parent_path());
            write_file(source / path, bytes);
        }
        for (const auto& [path, size] : options.zero_files) {
            make_zero_file(source / path, size);
        }
        for (const auto& path : options.executables) {
            fs::permissions(source / path, fs::perms(0755));
        }
        std::vector<std::string> args = {"release",  "--key",      (folder_ / "keys" / "update-signing-key.pem").string(),
                                         "--source", source.string(), "--out", server_root().string(),
                                         "--version", std::string(version), "--channel", options.channel,
                                         "--platform", options.platform, "--architecture", "x86_64",
                                         "--executable", files.begin()->first,
                                         "--base-url", options.base_url.value_or(origin())};
        if (options.minimum_launcher_version) {
            args.insert(args.end(), {"--minimum-launcher-version", *options.minimum_launcher_version});
        }
        run_publisher(args);
    }

    // Takes every release and news item off the server; the key stays.
    void clear() const {
        for (const auto& entry : fs::directory_iterator(server_root())) {
            fs::remove_all(entry.path());
        }
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("source-", 0) == 0) {
                fs::remove_all(entry.path());
            }
        }
    }

    // Replaces the first `from` in a served document by `to`.
    void edit(const fs::path& document, std::string_view from, std::string_view to) const {
        std::string text = read_file(document);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << std::string(from) << " not in " << document;
        text.replace(at, from.size(), to);
        write_file(document, text);
    }

    // What nginx answered since the last call, one "METHOD URI STATUS" each.
    std::vector<std::string> take_requests(std::size_t at_least = 0) {
        const auto entries = server_->wait_for_access_log(seen_ + at_least);
        std::vector<std::string> lines;
        for (std::size_t i = seen_; i < entries.size(); ++i) {
            lines.push_back(entries[i].method + " " + entries[i].uri + " " + std::to_string(entries[i].status));
        }
        seen_ = entries.size();
        return lines;
    }

    static void run_publisher(const std::vector<std::string>& args) {
        std::vector<std::string> command = {ZORVEK_PUBLISH_BINARY};
        command.insert(command.end(), args.begin(), args.end());
        const auto result = run_process(command);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

private:
    fs::path folder_;
    std::optional<NginxServer> server_;
    std::size_t seen_ = 0;
};

// Lays out the published release `version` in the game folder of `paths` and records it in `database`
// as installed, as a finished apply does. The paths of `zero_files` (published as PublishOptions'
// zero_files) are made as files of their size without writing them, instead of being copied.
inline void install_published(const ReleaseRepository& repository, std::string_view version,
                              const core::RuntimePaths& paths, const core::LauncherDatabase& database,
                              const std::map<std::string, std::uint64_t>& zero_files = {}) {
    const auto bytes = read_whole_file(repository.manifest_path(version));
    ASSERT_TRUE(bytes.ok());
    const auto manifest = core::parse_game_manifest(bytes.value());
    ASSERT_TRUE(manifest.ok()) << manifest.error().diagnostic_message;
    const auto& payload = manifest->payload;
    const auto now = contract::UtcTimestamp::from_str("2026-05-01T12:00:00Z").value();
    std::vector<core::InstalledFile> rows;
    for (const auto& file : payload.files) {
        const fs::path served = repository.server_root() / "game" / "files" / std::string(version) / file.path.as_str();
        const fs::path target = paths.game_dir / file.path.as_str();
        fs::create_directories(target.parent_path());
        if (const auto zero = zero_files.find(file.path.as_str()); zero != zero_files.end()) {
            make_zero_file(target, zero->second);
        } else {
            fs::copy_file(served, target, fs::copy_options::overwrite_existing);
        }
        rows.push_back(core::installed_file_from_manifest_file(file, now, payload.game_version));
    }
    const core::InstalledRelease release{payload.product,      payload.game_version,
                                         payload.channel,      payload.platform,
                                         payload.architecture, contract::Sha256Hex::from_string(core::sha256_hex(bytes.value())).value(),
                                         now,                  now,
                                         payload.executable_path};
    ASSERT_TRUE(database.upsert_installed_release(release).ok());
    ASSERT_TRUE(database.replace_installed_files(rows).ok());
}

}  // namespace zorvek::testing
