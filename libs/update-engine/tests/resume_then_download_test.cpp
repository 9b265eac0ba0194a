// A download left by an earlier run survives the start-up untouched and is finished by the next update.
#include <gtest/gtest.h>

#include "apply_test_support.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/download_update.hpp"
#include "zorvek/update/partial_download.hpp"

namespace zorvek::update::test {
namespace {

using ResumeThenDownloadTest = ApplyFixture;

TEST_F(ResumeThenDownloadTest, TheNextUpdateFetchesOnlyTheMissingBytes) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    // An earlier run: every file of B downloaded but data/a.pak, of which 30000 bytes arrived.
    const SharedUpdatePlan earlier = check();
    auto staged = stage_update(paths(), earlier);
    ASSERT_TRUE(staged.ok());
    for (const auto& file : earlier->files_to_download) {
        const std::string bytes = release_b().at(file.path.as_str());
        const fs::path target = staging_download_path(staged->staging, file.path.as_str());
        if (file.path.as_str() == "data/a.pak") {
            put_file(partial_download_path(target).value(), bytes.substr(0, 30000));
        } else {
            put_file(target, bytes);
        }
    }

    // The next start leaves the folder alone; its check makes a new plan, whose download takes it over.
    service_.emplace(make_service());
    ASSERT_TRUE(service().initialize().ok());
    ASSERT_EQ(staging_folders(paths()).size(), 1u);
    repository().take_requests();
    const SharedUpdatePlan plan = check();
    ASSERT_NE(plan->operation_id, earlier->operation_id);
    repository().take_requests();
    auto downloaded = download_update(service(), plan);
    ASSERT_TRUE(downloaded.ok()) << core::launcher_error_debug_text(downloaded.error());

    const auto entries = repository().take_requests();
    std::vector<std::string> gets;
    for (const auto& line : entries) {
        if (line.rfind("GET /game/files/", 0) == 0) {
            gets.push_back(line);
        }
    }
    EXPECT_EQ(gets, (std::vector<std::string>{"GET /game/files/2.0.0/data/a.pak 206"}));
    ASSERT_TRUE(apply_update(service(), downloaded.value()).ok());
    EXPECT_EQ(game_folder_files(paths()), release_b());
    EXPECT_TRUE(staging_folders(paths()).empty());
}

}  // namespace
}  // namespace zorvek::update::test
