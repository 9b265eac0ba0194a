// The download operation over a real engine (runtime folders, database, state machine) against nginx and
// the fault server on 127.0.0.1: its guard and preconditions, its history row and state events, and the
// files that earlier staging folders already hold.
#include "zorvek/update/download_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "download_test_support.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::update {
namespace {

using test::after_file_reports;
using test::downloaded_path;
using test::engine_for;
using test::partial_path;
using test::plan_for;
using test::ReleaseFile;
using test::RuntimeFolder;
using test::text_bytes;
using test::write_with_parents;
using zorvek::testing::FaultServer;
using zorvek::testing::NginxServer;
using zorvek::testing::read_file;
using zorvek::testing::TempFolder;

namespace fs = std::filesystem;

std::vector<std::string> staging_folders(const core::RuntimePaths& paths) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(paths.staging_dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<core::UpdateHistoryRecord> history(const UpdateService& service) {
    return service.database().list_update_history().value();
}

class DownloadUpdate : public ::testing::Test {
protected:
    DownloadUpdate() { test::serve_files(server_root_.path(), files_); }

    const std::vector<ReleaseFile> files_ = {
        {"bin/game", text_bytes(40000, 'g'), true},
        {"data/a.pak", text_bytes(30000, 'a'), false},
        {"data/b.pak", text_bytes(20000, 'b'), false},
    };
    TempFolder server_root_;
    NginxServer server_{server_root_.path()};
    RuntimeFolder runtime_;
};

TEST_F(DownloadUpdate, AFirstInstallStagesEveryFileAndRecordsTheDownload) {
    UpdateService service = engine_for(runtime_.paths(), server_.base_url());
    const contract::UpdatePlan plan = plan_for(files_);
    std::vector<core::UpdateProgress> reports;
    const auto staged = download_update(service, plan, [&](core::UpdateProgress p) { reports.push_back(std::move(p)); });
    ASSERT_TRUE(staged.ok()) << core::launcher_error_debug_text(staged.error());

    EXPECT_EQ(staged->plan, plan);
    EXPECT_EQ(staged->staging, staging_area_for_operation(runtime_.paths(), plan.operation_id));
    EXPECT_TRUE(read_staged_plan(staged->staging).value() == plan);
    for (const auto& file : files_) {
        EXPECT_TRUE(read_file(downloaded_path(staged->staging, file.path)) == file.bytes) << file.path;
    }
    const auto after = after_file_reports(reports);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].overall_bytes_downloaded, 40000u);
    EXPECT_EQ(after[1].overall_bytes_downloaded, 70000u);
    EXPECT_EQ(after[2].overall_bytes_downloaded, 90000u);
    EXPECT_EQ(after[2].files_completed, 3u);

    EXPECT_EQ(service.state_machine().state(), core::LauncherState::Verifying);
    EXPECT_FALSE(service.active_operation());
    const auto rows = history(service);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].operation, "download");
    EXPECT_EQ(rows[0].status, "downloaded");
    EXPECT_EQ(rows[0].from_version, std::nullopt);
    EXPECT_EQ(rows[0].to_version, test::version("2.0.0"));
    EXPECT_EQ(rows[0].bytes_downloaded, 90000u);
    EXPECT_EQ(rows[0].files_changed, 3u);
    EXPECT_TRUE(rows[0].finished_at_utc.has_value());
    EXPECT_EQ(rows[0].error_kind, std::nullopt);
}

TEST_F(DownloadUpdate, RefusalsBeforeAnythingIsWritten) {
    const contract::UpdatePlan plan = plan_for(files_);
    {
        SCOPED_TRACE("another operation holds the engine");
        UpdateService service = engine_for(runtime_.paths(), server_.base_url());
        auto held = service.begin_operation("apply-operation", "apply");
        ASSERT_TRUE(held.ok());
        const auto refused = download_update(service, plan);
        ASSERT_FALSE(refused.ok());
        test::expect_error(refused.error(), core::ErrorKind::UpdatePlanning, "Another update operation is already running.",
                           "concurrent update operation rejected", "download", true);
        EXPECT_EQ(service.active_operation(), "apply-operation");
    }
    {
        SCOPED_TRACE("one byte free");
        UpdateService service =
            engine_for(runtime_.paths(), server_.base_url(), std::make_shared<test::FixedDiskSpace>(1));
        const auto refused = download_update(service, plan);
        ASSERT_FALSE(refused.ok());
        test::expect_error(refused.error(), core::ErrorKind::UpdatePlanning, "Not enough disk space for the update.",
                           "required 90000 bytes but only 1 bytes are available", "download.disk_space");
        EXPECT_EQ(service.state_machine().state(), core::LauncherState::UpdateRequired);
        EXPECT_FALSE(service.active_operation());
        EXPECT_TRUE(history(service).empty());
    }
    {
        SCOPED_TRACE("a state that takes no download");
        UpdateService service = engine_for(runtime_.paths(), server_.base_url());
        ASSERT_TRUE(service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::DownloadStarted)).ok());
        const auto refused = download_update(service, plan);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().operation, "state_machine.transition");
        EXPECT_TRUE(history(service).empty());
    }
    EXPECT_TRUE(staging_folders(runtime_.paths()).empty());
    EXPECT_TRUE(server_.access_log_entries().empty());
}

TEST_F(DownloadUpdate, AFailedDownloadLeavesTheEngineFailedAndTheRowFinished) {
    UpdateService service = engine_for(runtime_.paths(), server_.base_url());
    contract::UpdatePlan plan = plan_for(files_);
    // The server holds other bytes for the second file than the release says.
    zorvek::testing::write_file(server_root_.path() / "game/files/data/a.pak", text_bytes(30000, 'z'));
    const auto failed = download_update(service, plan);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "file.verify");

    EXPECT_EQ(service.state_machine().state(), core::LauncherState::Failed);
    ASSERT_TRUE(service.state_machine().last_error());
    EXPECT_EQ(*service.state_machine().last_error(), failed.error());
    EXPECT_FALSE(service.active_operation());
    const auto rows = history(service);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_EQ(rows[0].error_kind, "HASH_MISMATCH");
    EXPECT_EQ(rows[0].error_message, "Downloaded file integrity check failed.");
    EXPECT_EQ(rows[0].bytes_downloaded, 0u);
    EXPECT_EQ(rows[0].files_changed, 3u);
    // The folder stays for the next attempt, with the file that was finished.
    const StagingArea area = staging_area_for_operation(runtime_.paths(), plan.operation_id);
    EXPECT_TRUE(fs::is_regular_file(downloaded_path(area, "bin/game")));
}

TEST_F(DownloadUpdate, AServerThatCannotBeReachedFailsAfterTheRowIsWritten) {
    UpdateService service =
        engine_for(runtime_.paths(), "http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()));
    const auto failed = download_update(service, plan_for(files_));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::UpdateServerUnavailable);
    EXPECT_EQ(service.state_machine().state(), core::LauncherState::Failed);
    ASSERT_EQ(history(service).size(), 1u);
    EXPECT_EQ(history(service)[0].error_kind, "UPDATE_SERVER_UNAVAILABLE");
}

// Once DownloadStarted has fired, every failure leaves the engine `failed`: a launcher left `downloading`
// would refuse every later check and download until restarted.
TEST_F(DownloadUpdate, AStagingFolderThatCannotBeMadeLeavesTheEngineFailedWithoutARow) {
    UpdateService service = engine_for(runtime_.paths(), server_.base_url());
    fs::remove_all(runtime_.paths().staging_dir);
    zorvek::testing::write_file(runtime_.paths().staging_dir, "a file where the staging folder belongs");
    const auto failed = download_update(service, plan_for(files_));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "staging.create");
    EXPECT_EQ(service.state_machine().state(), core::LauncherState::Failed);
    EXPECT_TRUE(history(service).empty());
    EXPECT_TRUE(server_.access_log_entries().empty());
}

TEST_F(DownloadUpdate, AnEmptyPlanMakesNoRequestAndNoReport) {
    UpdateService service = engine_for(runtime_.paths(), server_.base_url());
    int reports = 0;
    const auto staged = download_update(service, plan_for({}), [&](core::UpdateProgress) { ++reports; });
    ASSERT_TRUE(staged.ok());
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(service.state_machine().state(), core::LauncherState::Verifying);
    ASSERT_EQ(history(service).size(), 1u);
    EXPECT_EQ(history(service)[0].status, "downloaded");
    EXPECT_EQ(history(service)[0].bytes_downloaded, 0u);
    EXPECT_TRUE(server_.access_log_entries().empty());
}

TEST_F(DownloadUpdate, ACancellationFromBeforeTheDownloadIsForgotten) {
    UpdateService service = engine_for(runtime_.paths(), server_.base_url());
    service.cancellation().cancel();
    ASSERT_TRUE(download_update(service, plan_for(files_)).ok());
    EXPECT_FALSE(service.cancellation().is_cancelled());
}

TEST_F(DownloadUpdate, DuringARepairTheStateIsLeftAloneAndTheRowStillWritten) {
    UpdateService service = engine_for(runtime_.paths(), server_.base_url());
    auto& machine = service.state_machine();
    ASSERT_TRUE(machine.transition(core::LauncherEvent::with_error(
                                       core::LauncherEventKind::FatalError,
                                       core::new_launcher_error(core::ErrorKind::Internal, "x", "y", false, "z")))
                    .ok());
    ASSERT_TRUE(machine.transition(core::LauncherEvent::of(core::LauncherEventKind::RepairStarted)).ok());
    ASSERT_TRUE(stage_and_download(service, plan_for(files_)).ok());
    EXPECT_EQ(machine.state(), core::LauncherState::Repairing);
    ASSERT_EQ(history(service).size(), 1u);
    EXPECT_EQ(history(service)[0].status, "downloaded");
}

// A download interrupted before a restart: the new check made a new plan (a new operation id) of the same
// release, or of a release that shares some files with it.
TEST_F(DownloadUpdate, ANewPlanTakesOverWhatEarlierStagingFoldersHold) {
    const core::RuntimePaths& paths = runtime_.paths();
    const contract::UpdatePlan earlier = plan_for(files_, "11111111-1111-4111-8111-111111111111");
    const StagingArea earlier_area = stage_update(paths, earlier).value().staging;
    write_with_parents(downloaded_path(earlier_area, "bin/game"), files_[0].bytes);
    write_with_parents(partial_path(earlier_area, "data/a.pak"), files_[1].bytes.substr(0, 12000));
    write_with_parents(partial_path(earlier_area, "data/b.pak"), files_[2].bytes.substr(0, 5000));
    // A second earlier folder holds more of a.pak; an interrupted apply and an unreadable folder stay.
    const StagingArea second_area = stage_update(paths, plan_for(files_, "22222222-2222-4222-8222-222222222222")).value().staging;
    write_with_parents(partial_path(second_area, "data/a.pak"), files_[1].bytes.substr(0, 20000));
    const StagingArea applying = stage_update(paths, plan_for(files_, "33333333-3333-4333-8333-333333333333")).value().staging;
    write_with_parents(partial_path(applying, "data/a.pak"), files_[1].bytes.substr(0, 25000));
    ASSERT_TRUE(mark_apply_started(applying, plan_for(files_, applying.operation_id)).ok());
    fs::create_directories(paths.staging_dir / "unreadable");

    // The new release changed b.pak: its old partial bytes are of no use.
    std::vector<ReleaseFile> release = files_;
    release[2].bytes = text_bytes(20000, 'B');
    test::serve_files(server_root_.path(), release);
    UpdateService service = engine_for(paths, server_.base_url());
    const contract::UpdatePlan plan = plan_for(release, "44444444-4444-4444-8444-444444444444");
    std::vector<core::UpdateProgress> reports;
    const auto staged = download_update(service, plan, [&](core::UpdateProgress p) { reports.push_back(std::move(p)); });
    ASSERT_TRUE(staged.ok()) << core::launcher_error_debug_text(staged.error());

    for (const auto& file : release) {
        EXPECT_TRUE(read_file(downloaded_path(staged->staging, file.path)) == file.bytes) << file.path;
    }
    const auto log = server_.wait_for_access_log(4);
    std::vector<std::string> requests;
    for (const auto& entry : log) {
        requests.push_back(entry.method + " " + entry.uri + " " + entry.range.value_or("-"));
    }
    EXPECT_EQ(requests, (std::vector<std::string>{
                            "HEAD /game/files/data/a.pak -",
                            "GET /game/files/data/a.pak bytes=20000-",
                            "HEAD /game/files/data/b.pak -",
                            "GET /game/files/data/b.pak -",
                        }));
    EXPECT_EQ(staging_folders(paths), (std::vector<std::string>{"33333333-3333-4333-8333-333333333333",
                                                                "44444444-4444-4444-8444-444444444444", "unreadable"}));
    // What lay on disk counts as done from the first report on, but not towards the rate.
    const auto after = after_file_reports(reports);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].overall_bytes_downloaded, 40000u + 20000);
    EXPECT_EQ(after[0].bytes_per_second, 0u);
    EXPECT_EQ(after[2].overall_bytes_downloaded, 90000u);
    EXPECT_LE(after[2].bytes_per_second, 10000u + 20000);
}

}  // namespace
}  // namespace zorvek::update
