#pragma once

// Shared fixtures of the update engine's tests: a runtime layout in a fresh temp folder, a small update
// plan, and one error check.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/update/shared_update_plan.hpp"

namespace zorvek::update::test {

inline contract::SemanticVersion version(std::string_view text) {
    return contract::SemanticVersion::from_str(text).value();
}
inline contract::ManagedPath managed(std::string text) { return contract::ManagedPath::from_string(std::move(text)).value(); }
inline contract::Sha256Hex digest(char fill) { return contract::Sha256Hex::from_string(std::string(64, fill)).value(); }

// A manifest of release 1.2.0 with two files, one of them in a subfolder.
inline const std::string kSampleManifest =
    R"({"manifest_version":1,"product":"zorvek-online-game","game_version":"1.2.0","channel":"stable",)"
    R"("platform":"linux","architecture":"x86_64","published_at_utc":"2025-03-01T10:00:00Z",)"
    R"("base_url":"http://127.0.0.1:7878/","files":[)"
    R"({"path":"bin/game","size_bytes":1024,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
    R"("executable":true,"compressed":false,"relative_url":"game/files/1.2.0/bin/game",)"
    R"("previous_sha256":null,"permissions_mode":493},)"
    R"({"path":"data/maps/a.bin","size_bytes":10,"sha256":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",)"
    R"("executable":false,"compressed":false,"relative_url":"game/files/1.2.0/data/maps/a.bin",)"
    R"("previous_sha256":null,"permissions_mode":null}],)"
    R"("executable_path":"bin/game","total_size_bytes":1034,)"
    R"("signature":{"algorithm":"ed25519","signature":"c2lnbmF0dXJl","key_id":"dev-1"}})";

inline contract::GameManifest sample_manifest() {
    auto manifest = json::read_document(kSampleManifest, contract::deserialize_game_manifest);
    EXPECT_TRUE(manifest.ok()) << (manifest.ok() ? "" : json::format_error(manifest.error()));
    return std::move(manifest).value();
}

// An update from 1.1.0: the game to download, the map already valid, one old file to remove.
inline contract::UpdatePlan sample_plan(std::string operation_id = "5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f") {
    const contract::GameManifest manifest = sample_manifest();
    contract::UpdatePlan plan = contract::new_update_plan(version("1.1.0"), manifest, std::string(64, 'c'));
    plan.operation_id = std::move(operation_id);
    plan.files_to_download.push_back(contract::planned_file_from_manifest_file(manifest.payload.files[0]));
    plan.files_already_valid.push_back(contract::planned_file_from_manifest_file(manifest.payload.files[1]));
    plan.managed_files_to_remove.push_back(managed("old/x.dat"));
    return contract::finalize_update_plan(std::move(plan));
}

// The plan as the engine holds it, shared.
inline SharedUpdatePlan shared(contract::UpdatePlan plan) {
    return std::make_shared<const contract::UpdatePlan>(std::move(plan));
}

// The runtime layout under `runtime` in a fresh temp folder; no folder of it exists yet.
class RuntimeFolder {
public:
    RuntimeFolder() : paths_(core::runtime_paths_from_root(temp_.path() / "runtime").value()) {}
    const core::RuntimePaths& paths() const noexcept { return paths_; }
    const std::filesystem::path& temp() const noexcept { return temp_.path(); }

private:
    zorvek::testing::TempFolder temp_;
    core::RuntimePaths paths_;
};

inline void expect_error(const core::LauncherError& error, core::ErrorKind kind, std::string_view user_message,
                         std::string_view diagnostic, std::string_view operation, bool retryable = false) {
    EXPECT_EQ(core::error_kind_code(error.kind), core::error_kind_code(kind));
    EXPECT_EQ(error.user_message, user_message);
    EXPECT_EQ(error.diagnostic_message, diagnostic);
    EXPECT_EQ(error.operation, operation);
    EXPECT_EQ(error.retryable, retryable);
}

}  // namespace zorvek::update::test
