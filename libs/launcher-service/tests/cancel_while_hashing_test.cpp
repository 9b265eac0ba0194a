// A cancel while the installed files are hashed: the update check (alone, or as the first step of download
// and apply) and the repair read the whole of every installed file before they decide anything, which on a
// large installation takes minutes. A cancel pressed then must end the operation at once, with the
// installation as it was, and leave the launcher ready for the next operation.
#include "zorvek/service/launcher_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "release_repository.hpp"
#include "service_test_support.hpp"
#include "zorvek/service/download_and_apply.hpp"

namespace zorvek::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The large file of every release: zeros, so that the game folder holds it without taking disk space.
constexpr std::string_view kWorld = "data/world.pak";
constexpr std::uint64_t kWorldSize = std::uint64_t{256} << 20;
// How far a hashing may go past a cancel before it stops.
constexpr std::uint64_t kMostReadAfterCancel = std::uint64_t{64} << 20;

std::map<std::string, std::uint64_t> zero_files() { return {{std::string(kWorld), kWorldSize}}; }

test::GameFiles small_files(std::string_view version) { return {{"bin/game", "game program " + std::string(version)}}; }

// The bytes this process has read so far (read and pread, from files and pipes alike).
std::uint64_t bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// What an operation read before and after the cancel that ended it.
struct CancelledRun {
    std::uint64_t read_before_cancel = 0;
    std::uint64_t read_after_cancel = 0;
    bool cancelled = false;
};

// Runs `operation`, pressing cancel (through the service's lock-free handle, as the shell's cancel
// command does) as soon as the operation has started reading a large file: once it has read 4 MiB.
CancelledRun cancel_once_hashing(LauncherService& service, const std::function<void()>& operation) {
    const std::uint64_t start = bytes_read_by_process();
    const update::CancellationToken handle = service.cancellation_handle();
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> at_cancel{0};
    std::thread canceller([&] {
        const auto deadline = Clock::now() + 60s;
        while (!done.load() && Clock::now() < deadline) {
            const std::uint64_t read = bytes_read_by_process();
            if (read - start > (std::uint64_t{4} << 20)) {
                at_cancel = read;
                handle.cancel();
                return;
            }
        }
    });
    operation();
    done = true;
    canceller.join();
    const std::uint64_t end = bytes_read_by_process();
    CancelledRun run;
    run.cancelled = at_cancel.load() != 0;
    if (run.cancelled) {
        run.read_before_cancel = at_cancel.load() - start;
        run.read_after_cancel = end - at_cancel.load();
    }
    return run;
}

void expect_cancelled(const core::LauncherError& error, std::string_view operation) {
    EXPECT_EQ(error.kind, core::ErrorKind::UpdatePlanning);
    EXPECT_EQ(error.user_message, "Update operation was cancelled.");
    EXPECT_EQ(error.operation, operation);
}

// The hashing stopped soon after the cancel, long before the large file's end.
void expect_stopped_early(const CancelledRun& run) {
    ASSERT_TRUE(run.cancelled) << "the operation ended before it read the large file";
    EXPECT_LE(run.read_after_cancel, kMostReadAfterCancel);
    EXPECT_LT(run.read_before_cancel + run.read_after_cancel, kWorldSize);
}

// Releases 1.0.0 and 1.0.1, which share the large file and differ in the game program; the server's pointer
// names 1.0.1. Published once for all the tests: the publisher copies the large file whole.
class CancelWhileHashing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new zorvek::testing::TempFolder();
        repository_ = new test::ReleaseRepository(folder_->path() / "repository");
        for (const char* version : {"1.0.0", "1.0.1"}) {
            repository_->publish(version, small_files(version), test::PublishOptions{.zero_files = zero_files()});
        }
    }
    static void TearDownTestSuite() {
        delete repository_;
        delete folder_;
        repository_ = nullptr;
        folder_ = nullptr;
    }

    // A launcher over a fresh root with `version` installed.
    LauncherService installed(std::string_view version) {
        LauncherService service = test::launcher_for(*repository_, temp_ / "runtime");
        const auto& engine = service.update_service();
        test::install_published(*repository_, version, engine.runtime_paths(), engine.database(), zero_files());
        (void)repository_->take_requests();
        return service;
    }

    // The installed release is `version`, its files as installed, and no game file was fetched.
    void expect_installation(LauncherService& service, std::string_view version) {
        const auto& engine = service.update_service();
        const auto release = engine.database().get_installed_release();
        ASSERT_TRUE(release.ok());
        ASSERT_TRUE(release->has_value());
        EXPECT_EQ((*release)->version.as_str(), version);
        const fs::path game = engine.runtime_paths().game_dir;
        EXPECT_EQ(zorvek::testing::read_file(game / "bin/game"), "game program " + std::string(version));
        EXPECT_EQ(fs::file_size(game / kWorld), kWorldSize);
    }

    void expect_no_file_fetched() {
        for (const auto& request : repository_->take_requests()) {
            EXPECT_EQ(request.find("/game/files/"), std::string::npos) << request;
        }
    }

    static zorvek::testing::TempFolder* folder_;
    static test::ReleaseRepository* repository_;
    zorvek::testing::TempFolder temp_;
};

zorvek::testing::TempFolder* CancelWhileHashing::folder_ = nullptr;
test::ReleaseRepository* CancelWhileHashing::repository_ = nullptr;

TEST_F(CancelWhileHashing, DownloadAndApplyEndsInItsCheckAndTheNextOneInstallsTheRelease) {
    LauncherService service = installed("1.0.0");
    std::optional<core::CoreResult<update::LauncherStatusDto>> outcome;
    const CancelledRun run = cancel_once_hashing(service, [&] { outcome.emplace(download_and_apply_update(service)); });

    ASSERT_FALSE(outcome->ok()) << "the update went on past the cancel";
    expect_cancelled(outcome->error(), "check.cancel");
    expect_stopped_early(run);
    EXPECT_EQ(service.update_service().state_machine().state(), core::LauncherState::Failed);
    ASSERT_TRUE(service.last_error().has_value());
    EXPECT_EQ(service.last_error()->operation, "check.cancel");
    expect_installation(service, "1.0.0");
    expect_no_file_fetched();

    // Nothing is left of the cancel: the next press installs 1.0.1, fetching only the program.
    const auto updated = download_and_apply_update(service);
    ASSERT_TRUE(updated.ok()) << core::launcher_error_debug_text(updated.error());
    EXPECT_EQ(updated->state, core::LauncherState::Ready);
    expect_installation(service, "1.0.1");
}

TEST_F(CancelWhileHashing, ACheckEndsWithTheInstallationAsItWasAndTheNextCheckRuns) {
    LauncherService service = installed("1.0.0");
    std::optional<core::CoreResult<update::UpdateCheckResultDto>> outcome;
    const CancelledRun run = cancel_once_hashing(service, [&] { outcome.emplace(service.check_for_updates()); });

    ASSERT_FALSE(outcome->ok());
    expect_cancelled(outcome->error(), "check.cancel");
    expect_stopped_early(run);
    EXPECT_EQ(service.update_service().state_machine().state(), core::LauncherState::Failed);
    EXPECT_FALSE(service.update_service().current_plan()) << "no plan is kept from a cancelled check";
    expect_installation(service, "1.0.0");

    const auto checked = service.check_for_updates();
    ASSERT_TRUE(checked.ok()) << core::launcher_error_debug_text(checked.error());
    EXPECT_EQ(checked->status.state, core::LauncherState::UpdateRequired);
    EXPECT_EQ(checked->plan->to_version.as_str(), "1.0.1");
}

TEST_F(CancelWhileHashing, ARepairEndsBeforeItChangesAnythingAndTheNextRepairPutsTheFilesRight) {
    LauncherService service = installed("1.0.1");
    const fs::path game = service.update_service().runtime_paths().game_dir;
    // The repair starts where a check left the launcher, as it does in the launcher.
    ASSERT_TRUE(service.check_for_updates().ok());
    zorvek::testing::write_file(game / "bin/game", "damaged");
    (void)repository_->take_requests();

    std::optional<core::CoreResult<update::LauncherStatusDto>> outcome;
    const CancelledRun run = cancel_once_hashing(service, [&] { outcome.emplace(service.repair_installation()); });

    ASSERT_FALSE(outcome->ok());
    expect_cancelled(outcome->error(), "repair.cancel");
    expect_stopped_early(run);
    EXPECT_EQ(service.update_service().state_machine().state(), core::LauncherState::Failed);
    EXPECT_EQ(zorvek::testing::read_file(game / "bin/game"), "damaged");
    expect_no_file_fetched();
    const auto repairs = service.update_service().database().list_repair_history();
    ASSERT_TRUE(repairs.ok());
    EXPECT_TRUE(repairs->empty()) << "the repair ended before it had a plan";

    const auto repaired = service.repair_installation();
    ASSERT_TRUE(repaired.ok()) << core::launcher_error_debug_text(repaired.error());
    EXPECT_EQ(repaired->state, core::LauncherState::Ready);
    expect_installation(service, "1.0.1");
}

}  // namespace
}  // namespace zorvek::service
