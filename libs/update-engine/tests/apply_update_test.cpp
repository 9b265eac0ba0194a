// The apply against a signed update server: what it leaves in the game folder, the database, the history
// and the launcher state, after success and after each kind of failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "apply_test_support.hpp"
#include "zorvek/update/apply_backup_record.hpp"
#include "zorvek/update/apply_update.hpp"

namespace zorvek::update::test {
namespace {

using ApplyUpdateTest = ApplyFixture;

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

TEST_F(ApplyUpdateTest, InstallsTheReleaseRecordsItAndRemovesTheStagingFolder) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    const StagedUpdate staged = stage_downloaded(check());
    ASSERT_EQ(staged.plan->files_to_download.size(), 4u);
    ASSERT_EQ(staged.plan->managed_files_to_remove.size(), 1u);
    // The staging folder lies in the game folder: each staged file enters its place without a copy.
    std::map<std::string, ino_t> staged_files;
    for (const auto& file : staged.plan->files_to_download) {
        staged_files[file.path.as_str()] = inode_of(staging_download_path(staged.staging, file.path.as_str()));
    }

    auto applied = apply_update(service(), staged);
    ASSERT_TRUE(applied.ok()) << core::launcher_error_debug_text(applied.error());

    for (const auto& [path, inode] : staged_files) {
        EXPECT_EQ(inode_of(paths().game_dir / path), inode) << path;
    }
    EXPECT_EQ(game_folder_files(paths()), release_b());
    EXPECT_EQ(installed_version(), "2.0.0");
    EXPECT_EQ(installed_rows(), digests_of(release_b()));
    const auto release = database().get_installed_release();
    EXPECT_EQ(release.value()->manifest_sha256.as_str(), staged.plan->manifest_sha256);
    EXPECT_EQ(release.value()->installed_at_utc, release.value()->updated_at_utc);
    const auto rows = apply_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "applied");
    EXPECT_EQ(rows[0].files_changed, 5u);  // four copied, one removed
    EXPECT_EQ(rows[0].bytes_downloaded, staged.plan->total_download_bytes);
    EXPECT_EQ(rows[0].from_version->as_str(), "1.0.0");
    EXPECT_TRUE(staging_folders(paths()).empty());
    EXPECT_EQ(state(), core::LauncherState::Ready);
    EXPECT_FALSE(service().active_operation());
}

TEST_F(ApplyUpdateTest, KeepsTheModeOfTheStagedFilesAndReplacesARunningProgramsFile) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    const StagedUpdate staged = stage_downloaded(check());
    fs::permissions(staging_download_path(staged.staging, "bin/game"), fs::perms(0755));
    // An open descriptor on the old program stands for the running game: a new file is renamed over it,
    // so the descriptor still reads the old bytes.
    std::FILE* running = std::fopen((paths().game_dir / "bin/game").c_str(), "rb");
    ASSERT_NE(running, nullptr);

    ASSERT_TRUE(apply_update(service(), staged).ok());

    char old_bytes[64] = {};
    const std::size_t read = std::fread(old_bytes, 1, sizeof old_bytes, running);
    std::fclose(running);
    EXPECT_EQ(std::string(old_bytes, read), release_a().at("bin/game"));
    EXPECT_EQ(fs::status(paths().game_dir / "bin/game").permissions() & fs::perms::all, fs::perms(0755));
}

// A folder where a new file must go makes its copy fail after the replaced files were already copied.
TEST_F(ApplyUpdateTest, ACopyFailureRollsTheGameFolderBackByteForByte) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    const StagedUpdate staged = stage_downloaded(check());
    fs::create_directories(paths().game_dir / "data/new.pak/in-the-way");
    const GameFiles before = game_folder_files(paths());
    const ino_t program = inode_of(paths().game_dir / "bin/game");

    auto applied = apply_update(service(), staged);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(applied.error().operation, "file.copy");

    EXPECT_EQ(game_folder_files(paths()), before);
    EXPECT_EQ(inode_of(paths().game_dir / "bin/game"), program) << "backed up and put back without a copy";
    EXPECT_TRUE(fs::is_directory(paths().game_dir / "data/new.pak/in-the-way"));
    EXPECT_EQ(installed_version(), "1.0.0");
    EXPECT_EQ(installed_rows(), digests_of(release_a()));
    const auto rows = apply_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_EQ(rows[0].error_kind, "FILESYSTEM");
    EXPECT_EQ(rows[0].files_changed, 0u);
    EXPECT_EQ(state(), core::LauncherState::Failed);
    EXPECT_EQ(service().state_machine().last_error()->operation, "file.copy");
    // The folder stays for the next start, whose resume changes nothing more and removes it.
    ASSERT_EQ(staging_folders(paths()).size(), 1u);
    ASSERT_TRUE(service().initialize().ok());
    EXPECT_TRUE(staging_folders(paths()).empty());
    EXPECT_EQ(game_folder_files(paths()), before);
}

// A first install over files copied by hand (planning accepts a matching one as valid, and a different one
// is overwritten): the rollback puts back what it found, though no installed_files row named it.
TEST_F(ApplyUpdateTest, ARollbackRestoresFilesThatWereNeverRecorded) {
    repository().publish("2.0.0", release_b());
    put_file(paths().game_dir / "bin/game", "copied by hand");
    put_file(paths().game_dir / "data/keep.pak", release_b().at("data/keep.pak"));
    put_file(paths().game_dir / "mods/player.txt", "the player's own file");
    const StagedUpdate staged = stage_downloaded(check());
    fs::create_directories(paths().game_dir / "extra/deep/more.pak");
    const GameFiles before = game_folder_files(paths());

    ASSERT_FALSE(apply_update(service(), staged).ok());

    EXPECT_EQ(game_folder_files(paths()), before);
    EXPECT_EQ(installed_version(), "none");
}

TEST_F(ApplyUpdateTest, AStagedFileAlteredAfterItsDownloadIsRefusedBeforeAnythingChanges) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    const StagedUpdate staged = stage_downloaded(check());
    zorvek::testing::write_file(staging_download_path(staged.staging, "data/new.pak"), "new in 2.0.1");
    const GameFiles before = game_folder_files(paths());

    auto applied = apply_update(service(), staged);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().kind, core::ErrorKind::HashMismatch);

    EXPECT_EQ(game_folder_files(paths()), before);
    EXPECT_TRUE(apply_rows().empty());
    EXPECT_FALSE(fs::exists(staged.staging.apply_started_path));
    // Not left in `verifying`: the launcher is `failed` with the error, so a repair can follow.
    EXPECT_EQ(state(), core::LauncherState::Failed);
    EXPECT_EQ(service().state_machine().last_error()->kind, core::ErrorKind::HashMismatch);
    EXPECT_FALSE(service().active_operation());
}

// A cancel that comes once the download is done ends the apply before it changes anything; the flag is
// left as it is (the next command clears it), and once it is clear the same staged update installs.
TEST_F(ApplyUpdateTest, ACancelBeforeTheCommitEndsTheApplyWithNothingChanged) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    const StagedUpdate staged = stage_downloaded(check());
    const GameFiles before = game_folder_files(paths());
    service().cancellation().cancel();

    auto applied = apply_update(service(), staged);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().user_message, "Update operation was cancelled.");
    EXPECT_EQ(applied.error().operation, "apply.cancel");
    EXPECT_EQ(game_folder_files(paths()), before);
    EXPECT_EQ(installed_version(), "1.0.0");
    EXPECT_TRUE(apply_rows().empty());
    EXPECT_EQ(state(), core::LauncherState::Failed);
    EXPECT_TRUE(service().cancellation().is_cancelled());

    service().cancellation().reset();
    // Back where a finished download leaves the launcher, as the next command's check and download would.
    for (const auto event : {core::LauncherEventKind::ResetAfterFailure, core::LauncherEventKind::CheckStarted,
                             core::LauncherEventKind::UpdateFound, core::LauncherEventKind::DownloadStarted,
                             core::LauncherEventKind::DownloadCompleted}) {
        ASSERT_TRUE(service().state_machine().transition(core::LauncherEvent::of(event)).ok());
    }
    const auto retried = apply_update(service(), staged);
    ASSERT_TRUE(retried.ok()) << core::launcher_error_debug_text(retried.error());
    EXPECT_EQ(game_folder_files(paths()), release_b());
}

TEST_F(ApplyUpdateTest, ASignatureTheServerCannotGiveFailsTheVerification) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    const StagedUpdate staged = stage_downloaded(check());
    fs::remove(repository().server_root() / "game" / "manifests" / "2.0.0.sig");

    auto applied = apply_update(service(), staged);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().kind, core::ErrorKind::UpdateServerUnavailable);
    EXPECT_EQ(state(), core::LauncherState::Failed);
    EXPECT_EQ(game_folder_files(paths()), release_a());
}

TEST_F(ApplyUpdateTest, ASignatureThatDoesNotVerifyFailsTheVerification) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    StagedUpdate staged = stage_downloaded(check());
    // The staged manifest says something its signature does not cover.
    contract::UpdatePlan altered = *staged.plan;
    altered.manifest.payload.total_size_bytes += 1;
    staged.plan = test::shared(std::move(altered));

    auto applied = apply_update(service(), staged);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().kind, core::ErrorKind::SignatureValidation);
    EXPECT_EQ(game_folder_files(paths()), release_a());
}

// The two writes of the install state are one transaction: a failing file row leaves the old release row.
TEST_F(ApplyUpdateTest, AFailedInstallStateWriteLeavesTheOldReleaseAndRollsTheFilesBack) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    const StagedUpdate staged = stage_downloaded(check());
    ASSERT_TRUE(core::execute_batch(database().connection(),
                                    "CREATE TRIGGER refuse_new AFTER INSERT ON installed_files "
                                    "WHEN NEW.release_version = '2.0.0' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .ok());

    auto applied = apply_update(service(), staged);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().kind, core::ErrorKind::Database);

    EXPECT_EQ(installed_version(), "1.0.0");
    EXPECT_EQ(installed_rows(), digests_of(release_a()));
    EXPECT_EQ(game_folder_files(paths()), release_a());
    EXPECT_EQ(apply_rows().at(0).status, "failed");
    EXPECT_EQ(state(), core::LauncherState::Failed);
}

TEST_F(ApplyUpdateTest, AnApplyWhileAnotherOperationRunsIsRefused) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    const StagedUpdate staged = stage_downloaded(check());
    auto running = service().begin_operation("download-in-progress", "download");
    ASSERT_TRUE(running.ok());

    auto applied = apply_update(service(), staged);
    ASSERT_FALSE(applied.ok());
    expect_error(applied.error(), core::ErrorKind::UpdatePlanning, "Another update operation is already running.",
                 "concurrent update operation rejected", "apply", true);
    EXPECT_EQ(service().active_operation(), "download-in-progress");
    EXPECT_EQ(state(), core::LauncherState::Verifying);
    EXPECT_EQ(game_folder_files(paths()), release_a());
}

TEST_F(ApplyUpdateTest, ANothingToDoPlanRewritesTheInstallState) {
    install("1.0.0", release_a());
    const auto before = database().get_installed_release().value();
    const StagedUpdate staged = [&] {
        const SharedUpdatePlan plan = check();
        EXPECT_FALSE(plan->update_required);
        // A plan that finds nothing to do still goes through the apply when it is asked to.
        EXPECT_TRUE(service().state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::CheckStarted)).ok());
        EXPECT_TRUE(service().state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::UpdateFound)).ok());
        return stage_downloaded(plan);
    }();

    ASSERT_TRUE(apply_update(service(), staged).ok());

    EXPECT_EQ(game_folder_files(paths()), release_a());
    EXPECT_NE(database().get_installed_release().value()->updated_at_utc, before->updated_at_utc);
    EXPECT_EQ(apply_rows().at(0).files_changed, 0u);
    EXPECT_TRUE(staging_folders(paths()).empty());
}

TEST(InstallStateTest, AManifestDigestThatIsNoDigestWritesNothing) {
    RuntimeFolder runtime;
    auto service = UpdateService::create(new_update_service_config(runtime.paths(), runtime.temp() / "key.json", "0.1.3"));
    ASSERT_TRUE(service.ok());
    contract::UpdatePlan plan = sample_plan();
    plan.manifest_sha256 = "not a digest";

    auto written = write_install_state(service.value(), plan);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, core::ErrorKind::HashMismatch);
    EXPECT_EQ(written.error().user_message, "Manifest hash is invalid.");
    EXPECT_EQ(written.error().operation, "install.write_state");
    EXPECT_FALSE(service->database().get_installed_release().value());
}

}  // namespace
}  // namespace zorvek::update::test
