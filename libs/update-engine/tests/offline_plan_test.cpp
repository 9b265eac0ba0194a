/*
 * Tests offline_plan, which builds an update plan only from the stored settings and the
 * installed-release rows in the database, without reading game files. The plan stands for the
 * installed version: there is no update, nothing to download, every recorded file is listed as
 * already valid, and the embedded manifest is put together from the rows and the current settings.
 * Without an installed release the call fails with a retryable planning error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_folder_fixture.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/update/update_planning.hpp"

namespace zorvek::update {
namespace {

using namespace test;

class OfflinePlanTest : public GameFolderTest {
public:
    // A new settings store is built on every call over the fixture's database connection, so the
    // settings saved through one store are read back by the store handed to offline_plan.
    core::SettingsStore store() const {
        return core::settings_store(core::default_development_settings(), core::development_origin_policy(),
                                    connection_.get());
    }
};

TEST_F(OfflinePlanTest, StandsForTheInstalledReleaseWithEveryFileValid) {
    auto settings = core::default_development_settings();
    settings.update_channel = contract::UpdateChannel::Development;  // the release came from beta
    settings.update_base_url = "  http://localhost:7878//  ";
    // The channel and base URL saved here must show up unchanged in the manifest that is put
    // together below.
    ASSERT_TRUE(core::save_settings_to_database(store(), settings).ok());
    auto game = installed_file("bin/game", "game binary");
    game.executable = true;
    // Nothing is on disk: the offline plan reads the rows only.
    install("3.1.4-beta.2", {installed_file("data/b.pak", "bb"), game});

    const auto planned = offline_plan(store(), database());
    ASSERT_TRUE(planned.ok()) << planned.error().diagnostic_message;
    const auto& plan = planned.value();
    // from_version is optional; here it is set and equal to to_version because the plan does not
    // move between versions.
    EXPECT_EQ(plan.from_version->as_str(), "3.1.4-beta.2");
    EXPECT_EQ(plan.to_version.as_str(), "3.1.4-beta.2");
    EXPECT_FALSE(plan.update_required);
    EXPECT_EQ(plan.reason, "Installed version 3.1.4-beta.2 is already valid.");
    EXPECT_EQ(plan.total_download_bytes, 0u);
    EXPECT_EQ(plan.required_disk_bytes, 0u);
    EXPECT_TRUE(plan.files_to_download.empty());
    EXPECT_TRUE(plan.managed_files_to_remove.empty());
    // The manifest digest comes from what the fixture's install recorded for the release, not from
    // hashing the manifest that is built here.
    EXPECT_EQ(plan.manifest_sha256, digest_of("installed manifest").as_str());
    EXPECT_EQ(plan.executable_path.as_str(), "bin/game");
    // The id is generated for each plan, so only its length can be fixed.
    EXPECT_EQ(plan.operation_id.size(), 36u);

    ASSERT_EQ(plan.files_already_valid.size(), 2u);
    // The files were installed with data/b.pak first, so this order comes from sorting by path.
    EXPECT_EQ(plan.files_already_valid[0].path.as_str(), "bin/game");  // path order
    // Each file's URL is its path with "offline/" put in front.
    EXPECT_EQ(plan.files_already_valid[0].relative_url, "offline/bin/game");
    EXPECT_TRUE(plan.files_already_valid[0].executable);
    EXPECT_EQ(plan.files_already_valid[1].path.as_str(), "data/b.pak");
    EXPECT_EQ(plan.files_already_valid[1].sha256, digest_of("bb").as_str());

    const auto& manifest = plan.manifest.payload;
    EXPECT_EQ(manifest.manifest_version, 1u);
    EXPECT_EQ(manifest.product, contract::Product::Game);
    EXPECT_EQ(manifest.game_version.as_str(), "3.1.4-beta.2");
    // The manifest channel follows the current setting (Development), not the channel of the
    // installed release.
    EXPECT_EQ(manifest.channel, contract::UpdateChannel::Development);
    EXPECT_EQ(manifest.platform, contract::Platform::Linux);
    EXPECT_EQ(manifest.architecture, contract::Architecture::X86_64);
    EXPECT_EQ(manifest.published_at_utc.as_str(), "2026-01-02T03:04:05Z");  // the release's update time
    EXPECT_EQ(manifest.base_url, "  http://localhost:7878//  ");             // the setting as stored
    // 13 is the sum of the recorded file sizes: "game binary" is 11 bytes and "bb" is 2.
    EXPECT_EQ(manifest.total_size_bytes, 13u);
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[1].relative_url, "offline/data/b.pak");
    EXPECT_FALSE(manifest.files[1].compressed);
    EXPECT_EQ(plan.manifest.signature,
              (contract::ManifestSignature{"ed25519", "offline-signature-placeholder", std::nullopt}));
}

// The fixture's fresh database has no installed release, so planning fails.
TEST_F(OfflinePlanTest, RefusedWithoutAnInstalledRelease) {
    const auto planned = offline_plan(store(), database());
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(planned.error().kind, core::ErrorKind::UpdatePlanning);
    EXPECT_EQ(planned.error().user_message, "Offline play requires an installed release.");
    EXPECT_EQ(planned.error().diagnostic_message, "installed release is missing while building offline plan");
    EXPECT_TRUE(planned.error().retryable);
    EXPECT_EQ(planned.error().operation, "offline.plan");
}

}  // namespace
}  // namespace zorvek::update
