// The repair against a signed update server: what it fetches, what it writes, and where it stops.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apply_test_support.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/testing/enforced_file_permissions.hpp"
#include "zorvek/update/repair_game.hpp"

namespace zorvek::update::test {
namespace {

class RepairTest : public ApplyFixture {
public:
    // Release A installed and the launcher `ready` after a check that found nothing to do.
    void install_a_ready() {
        install("1.0.0", release_a());
        const auto plan = check();
        ASSERT_FALSE(plan->update_required);
        ASSERT_EQ(state(), core::LauncherState::Ready);
        repository().take_requests();
    }

    std::vector<core::RepairHistoryRecord> repair_rows() {
        auto rows = database().list_repair_history();
        EXPECT_TRUE(rows.ok());
        return rows.value();
    }

    // The game files fetched since the last look at the server's requests.
    std::vector<std::string> file_gets() {
        std::vector<std::string> gets;
        for (const auto& line : repository().take_requests(2)) {  // at least the manifest and its signature
            if (line.rfind("GET /game/files/", 0) == 0) {
                gets.push_back(line);
            }
        }
        return gets;
    }

    // The permission bits of `path`.
    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
};

TEST_F(RepairTest, FetchesExactlyTheDamagedFilesAndRecordsTheReleaseAgain) {
    install_a_ready();
    std::string damaged = release_a().at("data/a.pak");
    damaged[1234] ^= 0x01;
    put_file(paths().game_dir / "data/a.pak", damaged);
    fs::remove(paths().game_dir / "bin/game");
    const auto installed_before = database().get_installed_release().value();

    auto repaired = repair_game(service());
    ASSERT_TRUE(repaired.ok()) << core::launcher_error_debug_text(repaired.error());

    EXPECT_EQ(game_folder_files(paths()), release_a());
    std::vector<std::string> file_requests;
    for (const auto& line : repository().take_requests()) {
        if (line.find("/game/files/") != std::string::npos && line.rfind("GET ", 0) == 0) {
            file_requests.push_back(line);
        }
    }
    EXPECT_EQ(file_requests, (std::vector<std::string>{"GET /game/files/1.0.0/bin/game 200",
                                                       "GET /game/files/1.0.0/data/a.pak 200"}));
    const auto rows = repair_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "repaired");
    EXPECT_EQ(rows[0].files_checked, release_a().size());
    EXPECT_EQ(rows[0].files_repaired, 2u);
    EXPECT_EQ(rows[0].release_version->as_str(), "1.0.0");
    auto updates = database().list_update_history();
    ASSERT_EQ(updates.value().size(), 1u);
    EXPECT_EQ(updates.value()[0].operation, "download");
    EXPECT_EQ(updates.value()[0].status, "downloaded");
    const auto installed_after = database().get_installed_release().value();
    EXPECT_EQ(installed_after->version.as_str(), "1.0.0");
    EXPECT_EQ(installed_after->manifest_sha256, installed_before->manifest_sha256);
    EXPECT_NE(installed_after->updated_at_utc, installed_before->updated_at_utc);
    EXPECT_EQ(installed_rows(), digests_of(release_a()));
    EXPECT_TRUE(staging_folders(paths()).empty());
    EXPECT_EQ(state(), core::LauncherState::Ready);
    EXPECT_FALSE(service().active_operation());
}

// A check that finds only a damaged file leaves a plan for the installed release: the repair takes it on
// from `update_required`.
// What a repair can put right besides a missing file, each row on the installation the row before left:
// a file spoiled one way, the check before the repair, the repair, and the check after it. The run
// permission of a sound executable comes back in place; a file this user may not read is fetched again as
// a damaged one is. As root the rows run held to the permission bits, so that mode 000 does hide a file.
TEST_F(RepairTest, PutsBackTheRunPermissionInPlaceAndFetchesAnUnreadableOrDamagedFileAgain) {
    repository().publish("1.0.0", release_a(), {.executables = {"bin/game"}});
    zorvek::testing::install_published(repository(), "1.0.0", paths(), database());
    fs::permissions(paths().game_dir / "bin/game", fs::perms(core::game_file_mode(true)));

    const struct {
        const char* name;
        const char* path;
        bool executable;
        std::function<void(const fs::path&)> spoil;
        bool unreadable;
        // Whether the check plans it for download and the repair fetches it; else nothing is fetched.
        bool fetched;
    } rows[] = {
        {"executable without run permission", "bin/game", true,
         [](const fs::path& file) { fs::permissions(file, fs::perms(0111), fs::perm_options::remove); }, false, false},
        {"data file unreadable", "data/a.pak", false,
         [](const fs::path& file) { fs::permissions(file, fs::perms::none); }, true, true},
        {"data file damaged", "data/keep.pak", false,
         [](const fs::path& file) { zorvek::testing::write_file(file, "unchanged in both releases, or not"); }, false,
         true},
    };
    ASSERT_FALSE(check()->update_required);
    const zorvek::testing::EnforcedFilePermissions enforced;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        const fs::path file = paths().game_dir / row.path;
        ASSERT_EQ(mode_of(file), core::game_file_mode(row.executable));
        row.spoil(file);
        {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            const int open_error = errno;
            if (fd >= 0) {
                ::close(fd);
            }
            ASSERT_EQ(fd < 0 && open_error == EACCES, row.unreadable) << "open: " << std::strerror(open_error);
        }

        const auto before = check();
        std::vector<std::string> planned;
        for (const auto& entry : before->files_to_download) {
            planned.push_back(entry.path.as_str());
        }
        EXPECT_EQ(planned, row.fetched ? std::vector<std::string>{row.path} : std::vector<std::string>{});
        EXPECT_EQ(state(), row.fetched ? core::LauncherState::UpdateRequired : core::LauncherState::Ready);
        repository().take_requests();
        const std::size_t downloads_before = database().list_update_history().value().size();

        auto repaired = repair_game(service());
        ASSERT_TRUE(repaired.ok()) << core::launcher_error_debug_text(repaired.error());

        EXPECT_EQ(file_gets(), row.fetched ? std::vector<std::string>{"GET /game/files/1.0.0/" + std::string(row.path) + " 200"}
                                           : std::vector<std::string>{});
        EXPECT_EQ(database().list_update_history().value().size(), downloads_before + (row.fetched ? 1 : 0));
        EXPECT_EQ(game_folder_files(paths()), release_a());
        EXPECT_EQ(mode_of(file), core::game_file_mode(row.executable));
        EXPECT_TRUE(staging_folders(paths()).empty());
        // Every row so far repaired one file out of the four recorded.
        const auto repairs = repair_rows();
        ASSERT_EQ(repairs.size(), i + 1);
        for (const auto& repair : repairs) {
            EXPECT_EQ(repair.status, "repaired");
            EXPECT_EQ(repair.files_checked, release_a().size());
            EXPECT_EQ(repair.files_repaired, 1u);
        }
        EXPECT_EQ(state(), core::LauncherState::Ready);
        EXPECT_FALSE(check()->update_required);
        EXPECT_EQ(state(), core::LauncherState::Ready);
    }
}

// The executable replaced by another user's copy of the same bytes without its run permission, in the
// player's own game folder, and a data file damaged: the mode of that copy is not this user's to change,
// but the folder is, so the copy is fetched again and replaced along with the data file. While the
// server cannot serve the executable, the repair fails and both files stay as they were. As root the
// repair runs held to the permission bits and file ownership, as the player's would be.
TEST_F(RepairTest, AnExecutableWhoseModeThisUserMayNotChangeIsReplacedWithTheDamagedFiles) {
    repository().publish("1.0.0", release_a(), {.executables = {"bin/game"}});
    zorvek::testing::install_published(repository(), "1.0.0", paths(), database());
    const fs::path executable = paths().game_dir / "bin/game";
    fs::permissions(executable, fs::perms(core::game_file_mode(true)));
    const fs::path copy = paths().game_dir / "bin/game.copy";
    put_file(copy, release_a().at("bin/game"));
    fs::permissions(copy, fs::perms(0644));
    if (!zorvek::testing::give_to_another_user(copy.c_str())) {
        GTEST_SKIP() << "only root can hand a file to another user";
    }
    fs::rename(copy, executable);
    std::string damaged = release_a().at("data/a.pak");
    damaged[321] ^= 0x01;
    put_file(paths().game_dir / "data/a.pak", damaged);
    const GameFiles spoiled = game_folder_files(paths());
    // The check at start-up sees the damaged data file only: the executable's bytes are sound.
    const auto plan = check();
    ASSERT_EQ(plan->files_to_download.size(), 1u);
    EXPECT_EQ(plan->files_to_download[0].path.as_str(), "data/a.pak");
    repository().take_requests();

    const zorvek::testing::EnforcedFilePermissions enforced;
    ASSERT_NE(::chmod(executable.c_str(), 0644), 0);
    ASSERT_EQ(errno, EPERM) << "the copy's mode must be another user's to change";

    // Without the executable on the server, the repair fails before it changes anything.
    const fs::path served = repository().server_root() / "game" / "files" / "1.0.0" / "bin" / "game";
    fs::rename(served, served.string() + ".away");
    auto failed = repair_game(service());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::UpdateServerUnavailable);
    EXPECT_EQ(game_folder_files(paths()), spoiled);
    EXPECT_EQ(mode_of(executable), 0644u);
    auto rows = repair_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_EQ(rows[0].files_repaired, 0u);
    EXPECT_EQ(state(), core::LauncherState::Failed);
    repository().take_requests();

    fs::rename(served.string() + ".away", served);
    auto repaired = repair_game(service());
    ASSERT_TRUE(repaired.ok()) << core::launcher_error_debug_text(repaired.error());
    EXPECT_EQ(file_gets(), (std::vector<std::string>{"GET /game/files/1.0.0/bin/game 200",
                                                     "GET /game/files/1.0.0/data/a.pak 200"}));
    EXPECT_EQ(game_folder_files(paths()), release_a());
    struct stat info {};
    ASSERT_EQ(::lstat(executable.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, core::game_file_mode(true));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(::access(executable.c_str(), X_OK), 0);
    EXPECT_EQ(installed_rows(), digests_of(release_a()));
    rows = repair_rows();
    ASSERT_EQ(rows.size(), 2u);
    // Both may have started within the same tick of the clock: the new row is the one not failed.
    const auto& row = rows[0].status == "failed" ? rows[1] : rows[0];
    EXPECT_EQ(row.status, "repaired");
    EXPECT_EQ(row.files_checked, release_a().size());
    EXPECT_EQ(row.files_repaired, 2u);
    EXPECT_TRUE(staging_folders(paths()).empty());
    EXPECT_EQ(state(), core::LauncherState::Ready);
    EXPECT_FALSE(check()->update_required);
    EXPECT_EQ(state(), core::LauncherState::Ready);
}

TEST_F(RepairTest, AWaitingPlanForTheInstalledReleaseIsRepaired) {
    install("1.0.0", release_a());
    std::string damaged = release_a().at("data/a.pak");
    damaged[77] ^= 0x10;
    put_file(paths().game_dir / "data/a.pak", damaged);
    const auto plan = check();
    ASSERT_TRUE(plan->update_required);
    ASSERT_EQ(plan->to_version.as_str(), "1.0.0");
    ASSERT_EQ(state(), core::LauncherState::UpdateRequired);

    auto repaired = repair_game(service());
    ASSERT_TRUE(repaired.ok()) << core::launcher_error_debug_text(repaired.error());
    EXPECT_EQ(state(), core::LauncherState::Ready);
    EXPECT_EQ(game_folder_files(paths()), release_a());
    const auto rows = repair_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].files_repaired, 1u);
}

TEST_F(RepairTest, AnIntactInstallFetchesNoFileAndStagesNothing) {
    install_a_ready();
    const auto installed_before = database().get_installed_release().value();

    ASSERT_TRUE(repair_game(service()).ok());

    for (const auto& line : repository().take_requests()) {
        EXPECT_EQ(line.find("/game/files/"), std::string::npos) << line;
    }
    EXPECT_TRUE(staging_folders(paths()).empty());
    EXPECT_TRUE(database().list_update_history().value().empty());
    EXPECT_EQ(database().get_installed_release().value(), installed_before);
    const auto rows = repair_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "repaired");
    EXPECT_EQ(rows[0].files_checked, release_a().size());
    EXPECT_EQ(rows[0].files_repaired, 0u);
    EXPECT_EQ(state(), core::LauncherState::Ready);
}

// The server now serves another manifest for the installed version, validly signed: it is not the one
// installed, so nothing is tested against it.
TEST_F(RepairTest, AnotherSignedManifestForTheInstalledVersionIsRefusedBeforeAnyHistoryRow) {
    install_a_ready();
    GameFiles changed = release_a();
    changed["bin/game"] = "another program under the same version";
    // A published manifest is never replaced, so the server is laid out anew under the same key.
    repository().clear();
    repository().publish("1.0.0", changed);
    fs::remove(paths().game_dir / "bin/game");

    auto repaired = repair_game(service());
    ASSERT_FALSE(repaired.ok());
    expect_error(repaired.error(), core::ErrorKind::ManifestValidation,
                 "Installed release metadata changed on the update server.",
                 "stored manifest hash does not match fetched release manifest", "repair.manifest_hash");
    EXPECT_TRUE(repair_rows().empty());
    EXPECT_EQ(state(), core::LauncherState::Failed);
    EXPECT_FALSE(fs::exists(paths().game_dir / "bin/game"));
}

TEST_F(RepairTest, ARecordedFileTheManifestDoesNotListIsAnError) {
    install_a_ready();
    auto rows = database().list_installed_files().value();
    rows.push_back(rows.front());
    rows.back().path = managed("mods/unknown.pak");
    ASSERT_TRUE(database().replace_installed_files(rows).ok());

    auto repaired = repair_game(service());
    ASSERT_FALSE(repaired.ok());
    expect_error(repaired.error(), core::ErrorKind::Repair, "Installed file is not present in release manifest.",
                 "database contains managed file absent from installed manifest", "repair.manifest");
    EXPECT_TRUE(repair_rows().empty());
}

TEST_F(RepairTest, WithoutAnInstalledReleaseTheRepairFails) {
    repository().publish("1.0.0", release_a());
    // `failed` after a check that could not plan, so that a repair may start.
    ASSERT_TRUE(service().state_machine().transition(core::LauncherEvent::with_error(
        core::LauncherEventKind::FatalError, core::new_launcher_error(core::ErrorKind::Internal, "x", "x", false, "x"))).ok());

    auto repaired = repair_game(service());
    ASSERT_FALSE(repaired.ok());
    expect_error(repaired.error(), core::ErrorKind::Repair, "No installed game release was found.",
                 "repair requires an installed release", "repair.release");
    EXPECT_EQ(state(), core::LauncherState::Failed);
    EXPECT_FALSE(service().active_operation());
}

TEST_F(RepairTest, ARepairWhileAnUpdateToAnotherReleaseWaitsChangesNothing) {
    install("1.0.0", release_a());
    repository().publish("2.0.0", release_b());
    check();  // `update_required`

    auto repaired = repair_game(service());
    ASSERT_FALSE(repaired.ok());
    EXPECT_EQ(repaired.error().kind, core::ErrorKind::UpdatePlanning);
    EXPECT_EQ(repaired.error().operation, kRepairWaitsForUpdateOperation);
    EXPECT_EQ(repaired.error().diagnostic_message, "repair refused: pending update to 2.0.0, installed 1.0.0");
    EXPECT_EQ(state(), core::LauncherState::UpdateRequired);
    EXPECT_FALSE(service().active_operation());
    EXPECT_TRUE(repair_rows().empty());
}

TEST_F(RepairTest, AFailedDownloadFinishesTheRowFailedAndLeavesTheLauncherFailed) {
    install_a_ready();
    fs::remove(paths().game_dir / "bin/game");
    fs::remove(repository().server_root() / "game" / "files" / "1.0.0" / "bin" / "game");

    auto repaired = repair_game(service());
    ASSERT_FALSE(repaired.ok());
    EXPECT_EQ(repaired.error().kind, core::ErrorKind::UpdateServerUnavailable);
    const auto rows = repair_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_EQ(rows[0].error_kind, "UPDATE_SERVER_UNAVAILABLE");
    EXPECT_EQ(rows[0].files_checked, release_a().size());
    EXPECT_EQ(rows[0].files_repaired, 0u);
    EXPECT_EQ(state(), core::LauncherState::Failed);
}

}  // namespace
}  // namespace zorvek::update::test
