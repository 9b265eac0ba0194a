// Cache cleanup over real folders: what it removes, what it counts and what it leaves alone.
#include "zorvek/update/clear_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "download_test_support.hpp"
#include "zorvek/update/record_json.hpp"

namespace zorvek::update {
namespace {

using test::RuntimeFolder;
using zorvek::testing::write_file;

namespace fs = std::filesystem;

// Every test here builds its service the same way; the EXPECT records a failed create without
// stopping the test.
UpdateService create_service(const RuntimeFolder& runtime) {
    auto service = UpdateService::create(new_update_service_config(runtime.paths(), runtime.temp() / "key.json", "0.1.3"));
    EXPECT_TRUE(service.ok());
    return std::move(service).value();
}

TEST(ClearCache, EmptiesTheCacheFoldersAndRemovesStagingFoldersWithoutAPlan) {
    const RuntimeFolder runtime;
    const core::RuntimePaths& paths = runtime.paths();
    const UpdateService service = create_service(runtime);

    // Downloads: two files and a folder of many files; temp: one file; a link whose target stays.
    write_file(paths.downloads_dir / "a.bin", "a");
    write_file(paths.downloads_dir / "b.bin", "b");
    fs::create_directories(paths.downloads_dir / "many" / "deeper");
    // Fifty files under one folder still count as one entry, because the cleanup counts the
    // top-level entries of each cache folder.
    for (int i = 0; i < 50; ++i) {
        write_file(paths.downloads_dir / "many" / ("f" + std::to_string(i)), "x");
    }
    write_file(paths.temp_dir / "launch-context.tmp", "t");
    write_file(runtime.temp() / "outside.txt", "kept");
    fs::create_symlink(runtime.temp() / "outside.txt", paths.temp_dir / "link");
    // A link to the folder that holds the whole runtime root: the cleanup must remove the link
    // itself and not follow it into its target.
    fs::create_directory_symlink(runtime.temp(), paths.downloads_dir / "folder-link");

    // Staging: a finished download, an interrupted apply, a folder without a plan, one with a broken plan.
    const zorvek::testing::TempFolder published;
    zorvek::testing::ReleaseRepository repository(published / "repository");
    repository.publish("1.0.0", {{"a", "a"}});
    // Two staged updates of one published release, each with its own operation id; both have a
    // readable plan and must survive the cleanup.
    const StagingArea finished =
        stage_update(paths, test::shared(test::first_install_plan(repository, "1.0.0", "11111111-1111-4111-8111-111111111111")))
            .value()
            .staging;
    const contract::UpdatePlan applying_plan =
        test::first_install_plan(repository, "1.0.0", "22222222-2222-4222-8222-222222222222");
    const StagingArea applying = stage_update(paths, test::shared(applying_plan)).value().staging;
    // Writes the apply-started marker whose file is checked below to be still there after the
    // cleanup.
    ASSERT_TRUE(mark_apply_started(applying, applying_plan).ok());
    fs::create_directories(paths.staging_dir / "no-plan" / "downloads");
    // A plan.json cut off mid-object counts like no plan at all, so this folder is removed along
    // with no-plan.
    test::put_file(paths.staging_dir / "broken" / "plan.json", "{\"operation_id\":");
    // Logs and the database are not part of the cache.
    write_file(paths.logs_dir / "launcher.log", "{}\n");

    const auto result = clear_cache(service);
    ASSERT_TRUE(result.ok()) << core::launcher_error_debug_text(result.error());
    // 6 = a.bin, b.bin, many and folder-link in downloads, plus launch-context.tmp and link in
    // temp; the 50 files under many add nothing.
    EXPECT_EQ(result->removed_download_entries, 6u);
    // 2 = no-plan and broken; finished and applying keep their folders.
    EXPECT_EQ(result->removed_staging_directories, 2u);

    EXPECT_TRUE(fs::is_directory(paths.downloads_dir));
    EXPECT_TRUE(fs::is_empty(paths.downloads_dir));
    EXPECT_TRUE(fs::is_empty(paths.temp_dir));
    // Both links pointed outside the cache (one at the folder that holds the whole runtime root): only
    // the links went.
    EXPECT_EQ(zorvek::testing::read_file(runtime.temp() / "outside.txt"), "kept");
    EXPECT_TRUE(fs::is_regular_file(finished.plan_path));
    EXPECT_TRUE(fs::is_regular_file(applying.apply_started_path));
    EXPECT_FALSE(fs::exists(paths.staging_dir / "no-plan"));
    EXPECT_FALSE(fs::exists(paths.staging_dir / "broken"));
    EXPECT_TRUE(fs::is_regular_file(paths.logs_dir / "launcher.log"));
    EXPECT_TRUE(fs::is_regular_file(paths.database_path));

    // The compact JSON of the result keeps the two counts under these keys, in this order.
    EXPECT_EQ(record_json_text(result.value(), json::Layout::Compact, write_cache_cleanup_result),
              R"({"removed_download_entries":6,"removed_staging_directories":2})");
}

TEST(ClearCache, TwoFilesAFolderAndATempFileAreFourEntries) {
    const RuntimeFolder runtime;
    const core::RuntimePaths& paths = runtime.paths();
    const UpdateService service = create_service(runtime);
    write_file(paths.downloads_dir / "a.bin", "a");
    write_file(paths.downloads_dir / "b.bin", "b");
    fs::create_directories(paths.downloads_dir / "many");
    // 200 files inside many still make one entry: a.bin, b.bin, many and one.tmp give 4, and no
    // staging folder exists, so 0.
    for (int i = 0; i < 200; ++i) {
        write_file(paths.downloads_dir / "many" / ("f" + std::to_string(i)), "x");
    }
    write_file(paths.temp_dir / "one.tmp", "t");
    EXPECT_EQ(clear_cache(service).value(), (CacheCleanupResultDto{4, 0}));
    // Nothing left: a second cleanup removes nothing.
    EXPECT_EQ(clear_cache(service).value(), (CacheCleanupResultDto{0, 0}));
}

TEST(ClearCache, MissingFoldersCountNothing) {
    const RuntimeFolder runtime;
    const UpdateService service = create_service(runtime);
    // With the downloads, temp and staging folders all gone, each missing folder is treated as
    // empty instead of failing.
    for (const fs::path& folder : {runtime.paths().downloads_dir, runtime.paths().temp_dir, runtime.paths().staging_dir}) {
        fs::remove_all(folder);
    }
    EXPECT_EQ(clear_cache(service).value(), (CacheCleanupResultDto{0, 0}));
    // A path that never existed also counts 0 when emptied directly.
    EXPECT_EQ(empty_cache_directory(runtime.temp() / "nowhere", "cache.temp").value(), 0u);
}

TEST(ClearCache, AFolderThatCannotBeListedNamesItself) {
    const RuntimeFolder runtime;
    // A file where the folder should be.
    write_file(runtime.temp() / "not-a-folder", "x");
    // A regular file where the folder should be cannot be listed; the error carries the operation
    // name passed in, the displayed path in its diagnostic text and the underlying source message.
    const auto refused = empty_cache_directory(runtime.temp() / "not-a-folder", "cache.downloads");
    ASSERT_FALSE(refused.ok());
    test::expect_error(refused.error(), core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                       "failed to list cache directory " + core::display_path(runtime.temp() / "not-a-folder"),
                       "cache.downloads");
    EXPECT_TRUE(refused.error().source_message.has_value());
}

}  // namespace
}  // namespace zorvek::update
