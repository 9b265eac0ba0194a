// The start-up resume over staging folders prepared as an earlier run leaves them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "apply_test_support.hpp"
#include "zorvek/update/apply_backup_record.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/resume_interrupted_staging.hpp"

namespace zorvek::update::test {
namespace {

class ResumeTest : public ApplyFixture {
public:
    // Release A installed, B checked and downloaded into a staging folder.
    StagedUpdate downloaded_update() {
        install("1.0.0", release_a());
        repository().publish("2.0.0", release_b());
        return stage_downloaded(check());
    }

    // What a crash in the middle of copying leaves: the marker, every backup and their record, the game
    // program and one new file already of B, the dropped file gone, and a temporary copy of the next file.
    StagedUpdate interrupted_apply() {
        StagedUpdate staged = downloaded_update();
        EXPECT_TRUE(mark_apply_started(staged.staging, *staged.plan).ok());
        ApplyBackupRecord record;
        record.installed_before = installed_release_stamp(database().get_installed_release().value());
        for (const auto& [path, bytes] : release_a()) {
            if (path != "data/keep.pak") {
                put_file(staging_backup_path(staged.staging, path), bytes);
            }
        }
        record.absent_before = {"data/new.pak", "extra/deep/more.pak"};
        EXPECT_TRUE(write_apply_backup_record(staged.staging, record).ok());
        put_file(paths().game_dir / "bin/game", release_b().at("bin/game"));
        put_file(paths().game_dir / "data/new.pak", release_b().at("data/new.pak"));
        put_file(paths().game_dir / "data/.zorvek-copy.x1y2z3", "half of a copy");
        fs::remove(paths().game_dir / "data/old.pak");
        return staged;
    }
};

TEST_F(ResumeTest, RemovesFoldersWhosePlanCannotBeRead) {
    const fs::path no_plan = paths().staging_dir / "no-plan";
    const fs::path bad_plan = paths().staging_dir / "bad-plan";
    put_file(no_plan / "downloads" / "bin" / "game", "bytes");
    put_file(bad_plan / "plan.json", "{\"operation_id\": ");

    ASSERT_TRUE(resume_interrupted_staging(service()).ok());

    EXPECT_TRUE(staging_folders(paths()).empty());
}

TEST_F(ResumeTest, RollsAnInterruptedApplyBackByteForByte) {
    const StagedUpdate staged = interrupted_apply();
    // The rollback may itself be interrupted and run again: twice is as once.
    ASSERT_TRUE(restore_backup(service(), staged).ok());
    const auto requests_before = repository().take_requests();

    UpdateService restarted = make_service();
    auto initialized = restarted.initialize();
    ASSERT_TRUE(initialized.ok()) << core::launcher_error_debug_text(initialized.error());

    EXPECT_EQ(game_folder_files(paths()), release_a());
    EXPECT_EQ(installed_version(), "1.0.0");
    EXPECT_TRUE(staging_folders(paths()).empty());
    EXPECT_TRUE(repository().take_requests().empty());
}

// The install state committed and the process died before the marker went: the database names B, so the
// files of B stay; rolling them back would leave A's files under B's records.
TEST_F(ResumeTest, AnApplyWhoseInstallStateCommittedIsNotRolledBack) {
    StagedUpdate staged = interrupted_apply();
    for (const auto& [path, bytes] : release_b()) {
        put_file(paths().game_dir / path, bytes);
    }
    fs::remove(paths().game_dir / "data/.zorvek-copy.x1y2z3");
    ASSERT_TRUE(write_install_state(service(), *staged.plan).ok());
    ASSERT_TRUE(fs::exists(staged.staging.apply_started_path));

    auto action = staging_resume_action(service(), staged.staging);
    ASSERT_TRUE(action.ok());
    EXPECT_EQ(action.value(), StagingResumeAction::RemoveCommittedApply);
    ASSERT_TRUE(service().initialize().ok());

    EXPECT_EQ(game_folder_files(paths()), release_b());
    EXPECT_EQ(installed_version(), "2.0.0");
    EXPECT_TRUE(staging_folders(paths()).empty());
}

// Marked, but killed before its backups were complete (or while a cancelled apply was being taken back):
// nothing in the game folder changed; the backups go and the downloads stay for the next attempt.
TEST_F(ResumeTest, AMarkedApplyThatChangedNothingBecomesADownloadAgain) {
    const StagedUpdate staged = downloaded_update();
    ASSERT_TRUE(mark_apply_started(staged.staging, *staged.plan).ok());
    put_file(staging_backup_path(staged.staging, "bin/game"), release_a().at("bin/game"));

    ASSERT_TRUE(service().initialize().ok());

    EXPECT_FALSE(fs::exists(staged.staging.apply_started_path));
    EXPECT_FALSE(fs::exists(staging_backup_path(staged.staging, "bin/game")))
        << "a backup left behind would be copied back by a later apply's rollback";
    EXPECT_TRUE(fs::exists(staging_download_path(staged.staging, "data/a.pak")));
    EXPECT_EQ(game_folder_files(paths()), release_a());
}

TEST_F(ResumeTest, LeavesUnfinishedAndUnappliedDownloadsAloneWithoutARequest) {
    const StagedUpdate finished = downloaded_update();
    // A second folder with the same plan under another id, holding half of one file.
    contract::UpdatePlan partial_plan = *finished.plan;
    partial_plan.operation_id = "2f8d7a90-1c2b-4e3f-8a5b-6c7d8e9f0a1b";
    auto partial = stage_update(paths(), test::shared(partial_plan));
    ASSERT_TRUE(partial.ok());
    const fs::path part = staging_download_path(partial->staging, "data/a.pak").string() + ".part";
    put_file(part, std::string(45000, 'b'));
    repository().take_requests();

    UpdateService restarted = make_service();
    ASSERT_TRUE(restarted.initialize().ok());

    EXPECT_EQ(staging_folders(paths()).size(), 2u);
    EXPECT_EQ(zorvek::testing::read_file(part), std::string(45000, 'b'));
    EXPECT_EQ(zorvek::testing::read_file(staging_download_path(finished.staging, "data/a.pak")),
              release_b().at("data/a.pak"));
    EXPECT_TRUE(repository().take_requests().empty());
    EXPECT_EQ(game_folder_files(paths()), release_a());
}

TEST_F(ResumeTest, ARollbackThatCannotFinishFailsTheStartAndKeepsTheFolder) {
    const StagedUpdate staged = interrupted_apply();
    // A backup that cannot be copied back: its place in the game folder is a folder.
    fs::remove(paths().game_dir / "data/a.pak");
    fs::create_directories(paths().game_dir / "data/a.pak/blocked");

    auto initialized = service().initialize();
    ASSERT_FALSE(initialized.ok());
    EXPECT_EQ(initialized.error().kind, core::ErrorKind::Filesystem);
    EXPECT_TRUE(fs::exists(staged.staging.apply_started_path));
    EXPECT_TRUE(fs::exists(apply_backup_record_path(staged.staging)));
}

// An apply ended without finishing its history row: once after its install state committed (the row's
// finishing write refused), once before (the install state write and the "failed" finish refused). At the
// next start the rows tell what the installation holds: the first "applied", with the counts the apply
// would have written, the second "failed"; none stays "started".
TEST_F(ResumeTest, AnApplyRowLeftStartedIsFinishedAsTheInstallationSays) {
    const auto refuse = [&](std::string_view trigger) {
        ASSERT_TRUE(core::execute_batch(database().connection(), std::string(trigger).c_str()).ok()) << trigger;
    };
    // Applies with its row's finishing write refused, starts the engine again and gives the one apply row.
    const auto apply_then_restart = [&](const StagedUpdate& staged) {
        refuse("CREATE TRIGGER refuse_finish BEFORE UPDATE ON update_history WHEN NEW.status <> 'started' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        EXPECT_FALSE(apply_update(service(), staged).ok());
        EXPECT_EQ(apply_rows().size(), 1u);
        EXPECT_EQ(apply_rows().front().status, "started");
        EXPECT_TRUE(core::execute_batch(database().connection(),
                                        "DROP TRIGGER refuse_finish; DROP TRIGGER IF EXISTS refuse_install;")
                        .ok());
        service_.reset();
        service_.emplace(make_service());
        auto initialized = service().initialize();
        EXPECT_TRUE(initialized.ok()) << core::launcher_error_debug_text(initialized.error());
        EXPECT_TRUE(staging_folders(paths()).empty());
        const auto rows = apply_rows();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? std::nullopt : std::optional<core::UpdateHistoryRecord>(rows.front());
    };

    {
        SCOPED_TRACE("after the commit");
        const StagedUpdate staged = downloaded_update();
        const auto row = apply_then_restart(staged);
        EXPECT_EQ(installed_version(), "2.0.0");
        EXPECT_EQ(game_folder_files(paths()), release_b());
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->status, "applied");
        EXPECT_FALSE(row->error_kind.has_value());
        EXPECT_TRUE(row->finished_at_utc.has_value());
        EXPECT_EQ(row->bytes_downloaded, staged.plan->total_download_bytes);
        EXPECT_EQ(row->files_changed, staged.plan->files_to_download.size() + staged.plan->managed_files_to_remove.size());
    }
    {
        SCOPED_TRACE("before the commit");
        ASSERT_TRUE(core::execute_batch(database().connection(), "DELETE FROM update_history").ok());
        repository().publish("3.0.0", release_a());
        const StagedUpdate staged = stage_downloaded(check());
        refuse("CREATE TRIGGER refuse_install AFTER INSERT ON installed_files WHEN NEW.release_version = '3.0.0' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const auto row = apply_then_restart(staged);
        EXPECT_EQ(installed_version(), "2.0.0");
        EXPECT_EQ(game_folder_files(paths()), release_b());
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->status, "failed");
        EXPECT_EQ(row->error_kind, "INTERNAL");
    }
}

}  // namespace
}  // namespace zorvek::update::test
