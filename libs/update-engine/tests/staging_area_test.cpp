/*
 * Tests the per-operation staging folder. `stage_update` creates a folder named by the plan's
 * operation id under the staging directory, with downloads, apply and backup subfolders and
 * pretty-printed plan and manifest documents. `read_staged_plan` reads the plan back and refuses
 * plans that are damaged or belong to another folder; `mark_apply_started` writes the apply
 * marker. `list_staging_areas` and `remove_staging_area` let start-up code find and clear the
 * folders. Every test gets a fresh runtime folder from the fixture, so no state is shared between
 * tests.
 */
#include "zorvek/update/staging_area.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine_test_support.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::update {
namespace {

namespace fs = std::filesystem;
using test::expect_error;
using zorvek::testing::read_file;
using zorvek::testing::write_file;

// Each test builds its own `RuntimeFolder`, so staging folders from one test never show up in
// another test's listing.
class StagingAreaTest : public ::testing::Test {
protected:
    // Stages a plan and returns the result; the error's debug text is only built when staging
    // failed, because `error()` may be read only then.
    StagedUpdate staged(contract::UpdatePlan plan = test::sample_plan()) {
        auto result = stage_update(runtime.paths(), test::shared(std::move(plan)));
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : core::launcher_error_debug_text(result.error()));
        return std::move(result).value();
    }

    // Supplies the paths (staging, game) that every call under test is given.
    test::RuntimeFolder runtime;
};

TEST_F(StagingAreaTest, AStagedPlanReadsBackEqualWithItsManifestBeside) {
    const contract::UpdatePlan plan = test::sample_plan();
    const StagedUpdate update = staged(plan);

    const StagingArea& area = update.staging;
    // The area can be recomputed from the operation id alone, which is how later code finds the
    // same folder without any stored record.
    EXPECT_EQ(area, staging_area_for_operation(runtime.paths(), plan.operation_id));
    EXPECT_EQ(area.root, runtime.paths().staging_dir / plan.operation_id);
    for (const auto& folder : {area.downloads_path, area.apply_path, area.backup_path}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    const auto read = read_staged_plan(area);
    ASSERT_TRUE(read.ok()) << core::launcher_error_debug_text(read.error());
    EXPECT_EQ(read.value(), plan);

    // Both documents are written pretty; the manifest copy reads back as the plan's manifest.
    EXPECT_EQ(read_file(area.plan_path).rfind("{\n  \"operation_id\": \"" + plan.operation_id + "\",\n", 0), 0u);
    // The manifest is written as a separate document next to the plan, not only embedded in it.
    const std::string manifest_text = read_file(area.manifest_path);
    EXPECT_EQ(manifest_text.rfind("{\n  \"manifest_version\": 1,\n", 0), 0u);
    const auto manifest = json::read_document(manifest_text, contract::deserialize_game_manifest);
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest.value(), plan.manifest);
    // No temporary file is left behind.
    EXPECT_FALSE(fs::exists(area.root / "plan.tmp"));
    EXPECT_FALSE(fs::exists(area.root / "manifest.tmp"));
}

// A plan of a few thousand files spans many of the pieces its documents are streamed in: the files hold
// exactly the pretty text of the plan and of its manifest, as made in memory.
TEST_F(StagingAreaTest, LargeDocumentsAreTheSameBytesAsTheirTextInMemory) {
    contract::UpdatePlan plan = test::sample_plan();
    const contract::ManifestFile model = plan.manifest.payload.files[1];
    // Three thousand extra entries make the pretty plan text larger than four read buffers
    // (checked below), so writing and reading cross many buffer boundaries.
    for (int i = 0; i < 3000; ++i) {
        contract::ManifestFile file = model;
        file.path = test::managed("data/many/file-" + std::to_string(i) + ".bin");
        file.relative_url = "game/files/1.2.0/" + file.path.as_str();
        plan.manifest.payload.files.push_back(file);
        plan.files_to_download.push_back(contract::planned_file_from_manifest_file(file));
    }
    const StagedUpdate update = staged(plan);

    // The reference texts are produced with the same writer and pretty layout, so the files must
    // match them byte for byte.
    std::string plan_text;
    json::Writer plan_writer(plan_text, json::Layout::Pretty);
    contract::serialize_update_plan(plan_writer, plan);
    std::string manifest_text;
    json::Writer manifest_writer(manifest_text, json::Layout::Pretty);
    contract::serialize_game_manifest(manifest_writer, plan.manifest);
    ASSERT_GT(plan_text.size(), 4 * core::kFileReadBufferSize);
    // Comparing with `==` inside `EXPECT_TRUE` keeps a failure from printing both multi-kilobyte
    // documents.
    EXPECT_TRUE(read_file(update.staging.plan_path) == plan_text);
    EXPECT_TRUE(read_file(update.staging.manifest_path) == manifest_text);
    const auto read = read_staged_plan(update.staging);
    ASSERT_TRUE(read.ok()) << core::launcher_error_debug_text(read.error());
    EXPECT_TRUE(read.value() == plan);
}

TEST_F(StagingAreaTest, StagingTheSameOperationAgainKeepsItsFilesAndRewritesItsDocuments) {
    const StagedUpdate first = staged();
    // The `.part` suffix on a download path is where an unfinished download sits; it and a backup
    // file must survive restaging.
    const fs::path partial = staging_download_path(first.staging, "bin/game") += ".part";
    const fs::path backup = staging_backup_path(first.staging, "bin/game");
    fs::create_directories(partial.parent_path());
    fs::create_directories(backup.parent_path());
    write_file(partial, "half");
    write_file(backup, "old game");

    contract::UpdatePlan changed = test::sample_plan();
    changed.reason = "second staging";
    // Restages under the same operation id (the sample plan's default) with a different reason;
    // the returned value is not needed.
    staged(changed);

    // Files in downloads and backup are kept, while the plan document is rewritten with the new
    // reason.
    EXPECT_EQ(read_file(partial), "half");
    EXPECT_EQ(read_file(backup), "old game");
    const auto read = read_staged_plan(first.staging);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->reason, "second staging");
}

TEST_F(StagingAreaTest, ManagedPathsMapToOneComponentPerPiece) {
    const StagingArea area = staging_area_for_operation(runtime.paths(), "op");
    // Each slash-separated piece of a managed path becomes one path component under the downloads
    // or backup folder.
    EXPECT_EQ(staging_download_path(area, "data/maps/a.bin"), area.root / "downloads" / "data" / "maps" / "a.bin");
    EXPECT_EQ(staging_backup_path(area, "app.dat"), area.root / "backup" / "app.dat");
}

TEST_F(StagingAreaTest, TheApplyMarkerHoldsTheLastPlansIdAndVersion) {
    const StagedUpdate update = staged();
    // The marker is overwritten on each call, so after the second call it holds only the second
    // plan's id and version.
    ASSERT_TRUE(mark_apply_started(update.staging, *update.plan).ok());
    contract::UpdatePlan second = test::sample_plan("99999999-9999-4999-8999-999999999999");
    second.to_version = test::version("2.0.0-rc.1");
    ASSERT_TRUE(mark_apply_started(update.staging, second).ok());
    EXPECT_EQ(read_file(update.staging.apply_started_path),
              "{\n  \"operation_id\": \"99999999-9999-4999-8999-999999999999\",\n  \"to_version\": \"2.0.0-rc.1\"\n}");
}

// An empty staging directory lists as an empty result, not an error.
TEST_F(StagingAreaTest, OnlyRealFoldersWithUtf8NamesAreListed) {
    const auto nothing = list_staging_areas(runtime.paths());
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing->empty());

    const fs::path staging = runtime.paths().staging_dir;
    // Only `real-operation` should be listed: the stray file, the directory symlink to a folder
    // outside the staging directory, and the name containing a byte that is not valid UTF-8 are
    // all skipped.
    fs::create_directories(staging / "real-operation");
    write_file(staging / "stray-file", "x");
    fs::create_directories(runtime.temp() / "elsewhere");
    fs::create_directory_symlink(runtime.temp() / "elsewhere", staging / "linked-operation");
    fs::create_directories(staging / std::string("bad-\xff-name"));

    const auto listed = list_staging_areas(runtime.paths());
    ASSERT_TRUE(listed.ok()) << core::launcher_error_debug_text(listed.error());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front(), staging_area_for_operation(runtime.paths(), "real-operation"));
}

TEST_F(StagingAreaTest, StagingFoldersThatAreFilesAreFilesystemErrors) {
    fs::create_directories(runtime.paths().game_dir);
    // A file where the staging directory should be makes both listing and staging fail with a
    // filesystem error.
    write_file(runtime.paths().staging_dir, "not a folder");

    const auto listed = list_staging_areas(runtime.paths());
    ASSERT_FALSE(listed.ok());
    expect_error(listed.error(), core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                 "failed to list staging directory: " + runtime.paths().staging_dir.string(), "staging.list");

    const contract::UpdatePlan plan = test::sample_plan();
    const auto refused = stage_update(runtime.paths(), test::shared(plan));
    ASSERT_FALSE(refused.ok());
    expect_error(refused.error(), core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                 "failed to create staging directory: " + (runtime.paths().staging_dir / plan.operation_id).string(),
                 "staging.create");
    // The operating system's own message is carried alongside the error's diagnostic.
    EXPECT_TRUE(refused.error().source_message.has_value());
}

TEST_F(StagingAreaTest, RemovingTakesEverythingAndAMissingFolderCountsAsRemoved) {
    const StagedUpdate update = staged();
    write_file(update.staging.downloads_path / "file", "x");
    // Removal deletes the folder together with its contents.
    ASSERT_TRUE(remove_staging_area(update.staging.root).ok());
    EXPECT_FALSE(fs::exists(update.staging.root));
    // Removing a folder that no longer exists still succeeds, so a removal that was interrupted
    // can simply be run again.
    EXPECT_TRUE(remove_staging_area(update.staging.root).ok());
}

// Replaces the first occurrence of `from` in `text`, which must hold it.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // A missing `from` is reported as a non-fatal failure, and the text is returned unchanged so
    // the remaining cases still run.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(StagingAreaTest, PlansThatCannotBeTrustedAreRefused) {
    const StagedUpdate update = staged();
    const std::string good = read_file(update.staging.plan_path);
    const std::string plan_path = update.staging.plan_path.string();

    struct Case {
        const char* name;
        std::string content;
        const char* diagnostic;
    };
    // Every damaged plan, including one whose planned or removed path climbs out with `..`, is
    // refused as a parse failure. The one exception is a valid plan whose operation id differs
    // from its folder's name, which gets its own diagnostic.
    const Case cases[] = {
        {"empty", "", "failed to parse staged update plan"},
        {"truncated", good.substr(0, good.size() / 2), "failed to parse staged update plan"},
        {"not a plan", R"({"operation_id":"5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f"})", "failed to parse staged update plan"},
        {"planned file outside the area", replaced(good, R"("path": "bin/game")", R"("path": "../x")"),
         "failed to parse staged update plan"},
        {"removed file outside the area", replaced(good, R"("old/x.dat")", R"("../../../x")"),
         "failed to parse staged update plan"},
        {"another operation's plan",
         replaced(good, "5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f", "0a0a0a0a-0a0a-4a0a-8a0a-0a0a0a0a0a0a"),
         "staged update plan operation id does not match its staging folder"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case replaces the whole plan file before it is read back.
        write_file(update.staging.plan_path, entry.content);
        const auto read = read_staged_plan(update.staging);
        ASSERT_FALSE(read.ok());
        expect_error(read.error(), core::ErrorKind::Internal, "Staged update plan is invalid.", entry.diagnostic,
                     "staging.read_plan");
    }

    // A plan larger than any manifest is refused before it is read (a sparse file: no disk is used).
    fs::resize_file(update.staging.plan_path, contract::kMaxManifestDocumentBytes + 1);
    const auto oversized = read_staged_plan(update.staging);
    ASSERT_FALSE(oversized.ok());
    expect_error(oversized.error(), core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                 "failed to read staged plan: " + plan_path, "staging.read_plan");

    // A missing plan is also a filesystem error, and its source message is the operating system's
    // text for a missing file.
    fs::remove(update.staging.plan_path);
    const auto missing = read_staged_plan(update.staging);
    ASSERT_FALSE(missing.ok());
    expect_error(missing.error(), core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                 "failed to read staged plan: " + plan_path, "staging.read_plan");
    EXPECT_EQ(missing.error().source_message, "No such file or directory");
}

}  // namespace
}  // namespace zorvek::update
