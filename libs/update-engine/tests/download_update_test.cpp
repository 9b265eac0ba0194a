// The download operation over a real engine (runtime folders, database, state machine) against a release
// published by zorvek-publish, served by nginx on 127.0.0.1 and planned by a real update check: its guard
// and preconditions, its history row and state events, and the files that earlier staging folders already
// hold.
#include "zorvek/update/download_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download_test_support.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::update {
namespace {

using test::after_file_reports;
using test::downloaded_path;
using test::first_install_plan;
using test::partial_path;
using test::put_file;
using test::text_bytes;
using zorvek::testing::GameFiles;
using zorvek::testing::read_file;

namespace fs = std::filesystem;

std::vector<core::UpdateHistoryRecord> history(const UpdateService& service) {
    return service.database().list_update_history().value();
}

std::vector<std::string> sorted_staging_folders(const core::RuntimePaths& paths) {
    std::vector<std::string> names = test::staging_folders(paths);
    std::sort(names.begin(), names.end());
    return names;
}

// Release 2.0.0 published and a first install of it planned by a check: the engine is `update_required`.
class DownloadUpdate : public test::ApplyFixture {
protected:
    void SetUp() override {
        ApplyFixture::SetUp();
        repository().publish("2.0.0", files_, {.executables = {"bin/game"}});
        checked_ = check();
        requests_before_download_ = repository().server().wait_for_access_log(3).size();
    }

    // What nginx was asked since the check, as "METHOD URI RANGE" ("-" without a range).
    std::vector<std::string> requests_since_check(std::size_t expected = 0) const {
        std::vector<std::string> got;
        const auto entries = repository_.server().wait_for_access_log(requests_before_download_ + expected);
        for (std::size_t i = requests_before_download_; i < entries.size(); ++i) {
            got.push_back(entries[i].method + " " + entries[i].uri + " " + entries[i].range.value_or("-"));
        }
        return got;
    }

    // Points the stored settings at another update server.
    void use_server(UpdateService& engine, const std::string& base_url) {
        core::LauncherSettings settings = core::default_development_settings();
        settings.update_base_url = base_url;
        settings.request_timeout_seconds = 5;
        ASSERT_TRUE(core::save_settings_to_database(engine.settings_store(), settings).ok());
    }

    const GameFiles files_ = {
        {"bin/game", text_bytes(40000, 'g')},
        {"data/a.pak", text_bytes(30000, 'a')},
        {"data/b.pak", text_bytes(20000, 'b')},
    };
    // The plan of that check.
    SharedUpdatePlan checked_;
    const SharedUpdatePlan& plan() const { return checked_; }
    std::size_t requests_before_download_ = 0;
};

TEST_F(DownloadUpdate, AFirstInstallStagesEveryFileAndRecordsTheDownload) {
    std::vector<core::UpdateProgress> reports;
    const auto staged = download_update(service(), plan(), [&](core::UpdateProgress p) { reports.push_back(std::move(p)); });
    ASSERT_TRUE(staged.ok()) << core::launcher_error_debug_text(staged.error());

    EXPECT_EQ(staged->plan, plan()) << "the staged update shares the checked plan";
    EXPECT_EQ(staged->staging, staging_area_for_operation(paths(), plan()->operation_id));
    EXPECT_TRUE(read_staged_plan(staged->staging).value() == *plan());
    for (const auto& [path, bytes] : files_) {
        EXPECT_TRUE(read_file(downloaded_path(staged->staging, path)) == bytes) << path;
    }
    const auto after = after_file_reports(reports);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].overall_bytes_downloaded, 40000u);
    EXPECT_EQ(after[1].overall_bytes_downloaded, 70000u);
    EXPECT_EQ(after[2].overall_bytes_downloaded, 90000u);
    EXPECT_EQ(after[2].files_completed, 3u);

    EXPECT_EQ(state(), core::LauncherState::Verifying);
    EXPECT_FALSE(service().active_operation());
    const auto rows = history(service());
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
    {
        SCOPED_TRACE("another operation holds the engine");
        auto held = service().begin_operation("apply-operation", "apply");
        ASSERT_TRUE(held.ok());
        const auto refused = download_update(service(), plan());
        ASSERT_FALSE(refused.ok());
        test::expect_error(refused.error(), core::ErrorKind::UpdatePlanning, "Another update operation is already running.",
                           "concurrent update operation rejected", "download", true);
        EXPECT_EQ(service().active_operation(), "apply-operation");
    }
    {
        SCOPED_TRACE("one byte free");
        UpdateService engine = make_service(std::make_shared<test::FixedDiskSpace>(1));
        const SharedUpdatePlan plan = check(engine);
        requests_before_download_ += 3;
        const auto refused = download_update(engine, plan);
        ASSERT_FALSE(refused.ok());
        test::expect_error(refused.error(), core::ErrorKind::UpdatePlanning, "Not enough disk space for the update.",
                           "required 90000 bytes but only 1 bytes are available", "download.disk_space");
        EXPECT_EQ(engine.state_machine().state(), core::LauncherState::UpdateRequired);
        EXPECT_FALSE(engine.active_operation());
        EXPECT_TRUE(history(engine).empty());
    }
    {
        SCOPED_TRACE("a state that takes no download");
        ASSERT_TRUE(service().state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::DownloadStarted)).ok());
        const auto refused = download_update(service(), plan());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().operation, "state_machine.transition");
        EXPECT_TRUE(history(service()).empty());
    }
    EXPECT_TRUE(test::staging_folders(paths()).empty());
    EXPECT_EQ(requests_since_check(), std::vector<std::string>{});
}

TEST_F(DownloadUpdate, AFailedDownloadLeavesTheEngineFailedAndTheRowFinished) {
    // The server holds other bytes for the second file than the release says.
    zorvek::testing::write_file(repository().served_file("2.0.0", "data/a.pak"), text_bytes(30000, 'z'));
    const auto failed = download_update(service(), plan());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "file.verify");

    EXPECT_EQ(state(), core::LauncherState::Failed);
    ASSERT_TRUE(service().state_machine().last_error());
    EXPECT_EQ(*service().state_machine().last_error(), failed.error());
    EXPECT_FALSE(service().active_operation());
    const auto rows = history(service());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_EQ(rows[0].error_kind, "HASH_MISMATCH");
    EXPECT_EQ(rows[0].error_message, "Downloaded file integrity check failed.");
    EXPECT_EQ(rows[0].bytes_downloaded, 0u);
    EXPECT_EQ(rows[0].files_changed, 3u);
    // The folder stays for the next attempt, with the file that was finished.
    const StagingArea area = staging_area_for_operation(paths(), plan()->operation_id);
    EXPECT_TRUE(fs::is_regular_file(downloaded_path(area, "bin/game")));
}

TEST_F(DownloadUpdate, AServerThatCannotBeReachedFailsAfterTheRowIsWritten) {
    use_server(service(), "http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()));
    const auto failed = download_update(service(), plan());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::UpdateServerUnavailable);
    EXPECT_EQ(state(), core::LauncherState::Failed);
    ASSERT_EQ(history(service()).size(), 1u);
    EXPECT_EQ(history(service())[0].error_kind, "UPDATE_SERVER_UNAVAILABLE");
}

// Once DownloadStarted has fired, every failure leaves the engine `failed`: a launcher left `downloading`
// would refuse every later check and download until restarted.
TEST_F(DownloadUpdate, AStagingFolderThatCannotBeMadeLeavesTheEngineFailedWithoutARow) {
    fs::remove_all(paths().staging_dir);
    zorvek::testing::write_file(paths().staging_dir, "a file where the staging folder belongs");
    const auto failed = download_update(service(), plan());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "staging.create");
    EXPECT_EQ(state(), core::LauncherState::Failed);
    EXPECT_TRUE(history(service()).empty());
    EXPECT_EQ(requests_since_check(), std::vector<std::string>{});
}

// A first install over the release's files copied in by hand: nothing to fetch, still a download.
TEST_F(DownloadUpdate, AnEmptyPlanMakesNoRequestAndNoReport) {
    for (const auto& [path, bytes] : files_) {
        put_file(paths().game_dir / path, bytes);
    }
    UpdateService engine = make_service();
    const SharedUpdatePlan plan = check(engine);
    requests_before_download_ += 3;
    ASSERT_TRUE(plan->files_to_download.empty());
    int reports = 0;
    const auto staged = download_update(engine, plan, [&](core::UpdateProgress) { ++reports; });
    ASSERT_TRUE(staged.ok());
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(engine.state_machine().state(), core::LauncherState::Verifying);
    ASSERT_EQ(history(engine).size(), 1u);
    EXPECT_EQ(history(engine)[0].status, "downloaded");
    EXPECT_EQ(history(engine)[0].bytes_downloaded, 0u);
    EXPECT_EQ(requests_since_check(), std::vector<std::string>{});
}

TEST_F(DownloadUpdate, ACancellationFromBeforeTheDownloadIsForgotten) {
    service().cancellation().cancel();
    ASSERT_TRUE(download_update(service(), plan()).ok());
    EXPECT_FALSE(service().cancellation().is_cancelled());
}

// As a step of a longer command (download and apply, which cleared the flag where it began), the download
// keeps a cancel that came before it: the player pressed it for the command, which ends before any file.
TEST_F(DownloadUpdate, AsAStepOfALongerCommandACancellationFromBeforeEndsIt) {
    service().cancellation().cancel();
    const auto cancelled = download_update(service(), plan(), {}, EarlierCancel::Keep);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().operation, "download.cancel");
    EXPECT_TRUE(service().cancellation().is_cancelled());
    EXPECT_EQ(service().state_machine().state(), core::LauncherState::Failed);
    EXPECT_EQ(requests_since_check(), std::vector<std::string>{}) << "no file was asked for";
}

TEST_F(DownloadUpdate, DuringARepairTheStateIsLeftAloneAndTheRowStillWritten) {
    auto& machine = service().state_machine();
    ASSERT_TRUE(machine.transition(core::LauncherEvent::with_error(
                                       core::LauncherEventKind::FatalError,
                                       core::new_launcher_error(core::ErrorKind::Internal, "x", "y", false, "z")))
                    .ok());
    ASSERT_TRUE(machine.transition(core::LauncherEvent::of(core::LauncherEventKind::RepairStarted)).ok());
    ASSERT_TRUE(stage_and_download(service(), plan()).ok());
    EXPECT_EQ(machine.state(), core::LauncherState::Repairing);
    ASSERT_EQ(history(service()).size(), 1u);
    EXPECT_EQ(history(service())[0].status, "downloaded");
}

// A download interrupted before a restart: the new check made a new plan (a new operation id) of the same
// release, or of a release that shares some files with it.
TEST_F(DownloadUpdate, ANewPlanTakesOverWhatEarlierStagingFoldersHold) {
    const std::string a = files_.at("data/a.pak");
    const StagingArea earlier_area =
        stage_update(paths(), test::shared(first_install_plan(repository(), "2.0.0", "11111111-1111-4111-8111-111111111111")))
            .value()
            .staging;
    put_file(downloaded_path(earlier_area, "bin/game"), files_.at("bin/game"));
    put_file(partial_path(earlier_area, "data/a.pak"), a.substr(0, 12000));
    put_file(partial_path(earlier_area, "data/b.pak"), files_.at("data/b.pak").substr(0, 5000));
    // A second earlier folder holds more of a.pak; an interrupted apply and an unreadable folder stay.
    const StagingArea second_area =
        stage_update(paths(), test::shared(first_install_plan(repository(), "2.0.0", "22222222-2222-4222-8222-222222222222")))
            .value()
            .staging;
    put_file(partial_path(second_area, "data/a.pak"), a.substr(0, 20000));
    const contract::UpdatePlan applying_plan =
        first_install_plan(repository(), "2.0.0", "33333333-3333-4333-8333-333333333333");
    const StagingArea applying = stage_update(paths(), test::shared(applying_plan)).value().staging;
    put_file(partial_path(applying, "data/a.pak"), a.substr(0, 25000));
    ASSERT_TRUE(mark_apply_started(applying, applying_plan).ok());
    fs::create_directories(paths().staging_dir / "unreadable");

    // The next release changed b.pak: its old partial bytes are of no use.
    GameFiles next = files_;
    next["data/b.pak"] = text_bytes(20000, 'B');
    repository().publish("2.1.0", next, {.executables = {"bin/game"}});
    UpdateService engine = make_service();
    const SharedUpdatePlan plan = check(engine);
    requests_before_download_ += 3;
    std::vector<core::UpdateProgress> reports;
    const auto staged = download_update(engine, plan, [&](core::UpdateProgress p) { reports.push_back(std::move(p)); });
    ASSERT_TRUE(staged.ok()) << core::launcher_error_debug_text(staged.error());

    for (const auto& [path, bytes] : next) {
        EXPECT_TRUE(read_file(downloaded_path(staged->staging, path)) == bytes) << path;
    }
    EXPECT_EQ(requests_since_check(4), (std::vector<std::string>{
                                           "HEAD /game/files/2.1.0/data/a.pak -",
                                           "GET /game/files/2.1.0/data/a.pak bytes=20000-",
                                           "HEAD /game/files/2.1.0/data/b.pak -",
                                           "GET /game/files/2.1.0/data/b.pak -",
                                       }));
    std::vector<std::string> expected_folders = {"33333333-3333-4333-8333-333333333333", plan->operation_id, "unreadable"};
    std::sort(expected_folders.begin(), expected_folders.end());
    EXPECT_EQ(sorted_staging_folders(paths()), expected_folders);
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
