// The crash run: an update from A to B stopped dead (SIGKILL) at points spread over its whole road, each
// followed by a new start of the engine, after which the database and the game folder must agree.
//
// Release A is installed once into a template runtime root. Every run copies that root, starts the update
// in a child process (zorvek-crash-update, the engine with its fault points compiled in) and kills it:
// - at the N-th fault point, for every N that a complete update passes (download progress, verification of
//   each staged file, backups, copies, removals, commit, marker, history, clean-up), and
// - after a delay spread over the length of a complete update, to land inside copies and transfers.
// Then the engine starts over that root (its start-up resume) and the check is:
// - the database names A or B, with exactly that release's file rows;
// - the game folder holds exactly that release's files (size and SHA-256), nothing of the other, no stray
//   temporary file;
// - no staging folder of an apply is left (none at all once B is installed).
// Finally an update to B from the last killed root succeeds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "zorvek/common/file_read.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/testing/release_repository.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/update/apply_backup_record.hpp"
#include "zorvek/update/staging_area.hpp"
#include "zorvek/update/update_service.hpp"

#ifndef ZORVEK_CRASH_DRIVER
#error "ZORVEK_CRASH_DRIVER must name the zorvek-crash-update program"
#endif

extern char** environ;

namespace zorvek::update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zorvek::testing::GameFiles;

// Bytes that differ with the seed, so no file of one release equals a file of the other by accident.
std::string file_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

GameFiles release_a() {
    GameFiles files{{"bin/game", file_bytes(300000, 1)}};
    for (unsigned i = 0; i < 20; ++i) {
        files["data/pack" + std::to_string(i) + ".pak"] = file_bytes(4000 + i * 1000, 10 + i);
    }
    files["data/big-old.pak"] = file_bytes(3 << 20, 40);
    for (unsigned i = 0; i < 4; ++i) {
        files["old/gone" + std::to_string(i) + ".pak"] = file_bytes(5000 + i, 50 + i);
    }
    return files;
}

// Replaces the program, half the packs and adds large files and a new folder; drops the old folder.
GameFiles release_b() {
    GameFiles files = release_a();
    files["bin/game"] = file_bytes(400000, 101);
    for (unsigned i = 0; i < 20; i += 2) {
        files["data/pack" + std::to_string(i) + ".pak"] = file_bytes(4500 + i * 1000, 110 + i);
    }
    for (unsigned i = 0; i < 4; ++i) {
        files.erase("old/gone" + std::to_string(i) + ".pak");
    }
    files["data/big-new1.pak"] = file_bytes(4 << 20, 130);
    files["data/big-new2.pak"] = file_bytes(4 << 20, 131);
    files["data/big-new3.pak"] = file_bytes(4 << 20, 132);
    files["new/deep/added.pak"] = file_bytes(7000, 133);
    return files;
}

struct RunResult {
    bool killed = false;
    int exit_code = -1;
};

// Runs the driver over `root`; kills it after `kill_after` when given, else waits (at most five minutes).
RunResult run_driver(const fs::path& root, const zorvek::testing::ReleaseRepository& repository,
                     std::vector<std::string> extra_environment, std::optional<Clock::duration> kill_after,
                     const fs::path& output) {
    std::vector<std::string> args = {ZORVEK_CRASH_DRIVER, root.string(), repository.public_key().string(),
                                     repository.origin()};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (text.rfind("ZORVEK_FAULT_", 0) != 0) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) {
        return {};
    }
    const auto started = Clock::now();
    const auto deadline = started + (kill_after ? *kill_after : std::chrono::minutes(5));
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    RunResult result;
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The manifest entries of a published release: path -> (size, sha256).
std::map<std::string, std::pair<std::uint64_t, std::string>> published_files(
    const zorvek::testing::ReleaseRepository& repository, const std::string& version) {
    const auto bytes = read_whole_file(repository.manifest_path(version));
    EXPECT_TRUE(bytes.ok());
    const auto manifest = core::parse_game_manifest(bytes.value());
    EXPECT_TRUE(manifest.ok());
    std::map<std::string, std::pair<std::uint64_t, std::string>> files;
    for (const auto& file : manifest->payload.files) {
        files[file.path.as_str()] = {file.size_bytes, file.sha256.as_str()};
    }
    return files;
}

class CrashRun : public ::testing::Test {
public:
    CrashRun() : repository_(temp_.path() / "repository") {}

    fs::path fresh_copy_of_a(const std::string& name) {
        const fs::path root = temp_.path() / name;
        fs::copy(template_root_, root, fs::copy_options::recursive);
        return root;
    }

    // Starts the engine over `root` as the launcher does, then checks that database and game folder agree.
    // Returns the installed version.
    std::string start_and_check(const fs::path& root, const std::string& what) {
        SCOPED_TRACE(what);
        const core::RuntimePaths paths = core::runtime_paths_from_root(root).value();
        auto created = UpdateService::create(new_update_service_config(paths, repository_.public_key(), "0.1.3"));
        EXPECT_TRUE(created.ok());
        if (!created.ok()) return "";
        UpdateService service = std::move(created).value();
        auto initialized = service.initialize();
        EXPECT_TRUE(initialized.ok()) << core::launcher_error_debug_text(initialized.error());
        if (!initialized.ok()) return "";

        auto release = service.database().get_installed_release();
        EXPECT_TRUE(release.ok() && release.value());
        if (!release.ok() || !release.value()) return "";
        const std::string version = release.value()->version.as_str();
        EXPECT_TRUE(version == "1.0.0" || version == "2.0.0") << version;
        const auto expected = published_files(repository_, version);

        auto rows = service.database().list_installed_files();
        EXPECT_TRUE(rows.ok());
        std::map<std::string, std::pair<std::uint64_t, std::string>> recorded;
        for (const auto& row : rows.value()) {
            recorded[row.path.as_str()] = {row.size_bytes, row.sha256.as_str()};
        }
        EXPECT_EQ(recorded, expected) << "installed_files of " << version;

        std::map<std::string, std::pair<std::uint64_t, std::string>> on_disk;
        for (auto it = fs::recursive_directory_iterator(paths.game_dir); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == paths.staging_dir) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_directory()) {
                const std::string bytes = zorvek::testing::read_file(it->path());
                on_disk[fs::relative(it->path(), paths.game_dir).generic_string()] = {bytes.size(),
                                                                                     core::sha256_hex(bytes)};
            }
        }
        EXPECT_EQ(on_disk, expected) << "game folder under " << version;

        auto areas = list_staging_areas(paths);
        EXPECT_TRUE(areas.ok());
        for (const auto& area : areas.value()) {
            EXPECT_FALSE(fs::exists(area.apply_started_path)) << area.root;
            EXPECT_FALSE(fs::exists(apply_backup_record_path(area))) << area.root;
        }
        if (version == "2.0.0") {
            EXPECT_TRUE(areas->empty()) << "a staging folder is left after the apply";
        }

        // The history tells what is installed: no row is left "started", and an apply of 2.0.0 reads
        // "applied" exactly when 2.0.0 is installed.
        auto history = service.database().list_update_history();
        EXPECT_TRUE(history.ok());
        bool applied_b = false;
        for (const auto& row : history.value()) {
            EXPECT_NE(row.status, "started") << row.operation << " " << row.id;
            applied_b = applied_b || (row.operation == "apply" && row.status == "applied" && row.to_version &&
                                      row.to_version->as_str() == "2.0.0");
        }
        EXPECT_EQ(applied_b, version == "2.0.0") << "the history's apply of 2.0.0";
        return version;
    }

    zorvek::testing::TempFolder temp_;
    zorvek::testing::ReleaseRepository repository_;
    fs::path template_root_;
};

TEST_F(CrashRun, EveryKillPointLeavesTheDatabaseAndTheGameFolderInAgreement) {
    repository_.publish("1.0.0", release_a());
    template_root_ = temp_.path() / "template";
    const fs::path log = temp_.path() / "driver.log";
    ASSERT_EQ(run_driver(template_root_, repository_, {}, std::nullopt, log).exit_code, 0)
        << zorvek::testing::read_file(log);
    ASSERT_EQ(start_and_check(template_root_, "release A installed"), "1.0.0");
    repository_.publish("2.0.0", release_b());

    // A complete update, counting its fault points and timing it.
    const fs::path trace = temp_.path() / "trace";
    const fs::path whole = fresh_copy_of_a("whole");
    const auto started = Clock::now();
    ASSERT_EQ(run_driver(whole, repository_, {"ZORVEK_FAULT_TRACE=" + trace.string()}, std::nullopt, log).exit_code, 0)
        << zorvek::testing::read_file(log);
    const auto duration = Clock::now() - started;
    ASSERT_EQ(start_and_check(whole, "complete update"), "2.0.0");
    std::map<std::string, int> points;
    int passed = 0;
    {
        std::istringstream lines(zorvek::testing::read_file(trace));
        for (std::string line; std::getline(lines, line); ++passed) {
            ++points[line];
        }
    }
    for (const char* phase : {"download.progress", "apply.verify", "apply.started", "apply.marked", "apply.history", "apply.backup",
                              "apply.backed_up", "apply.copy", "apply.remove", "apply.files_done", "apply.committed",
                              "apply.unmarked", "apply.recorded", "apply.cleaned"}) {
        EXPECT_GT(points[phase], 0) << phase << " was not passed";
    }

    int killed = 0;
    std::map<std::string, int> outcomes;
    fs::path last_root;
    for (int n = 1; n <= passed; ++n) {
        last_root = fresh_copy_of_a("kill-at-" + std::to_string(n));
        const RunResult run =
            run_driver(last_root, repository_, {"ZORVEK_FAULT_KILL_AT=" + std::to_string(n)}, std::nullopt, log);
        killed += run.killed ? 1 : 0;
        ++outcomes[start_and_check(last_root, "killed at fault point " + std::to_string(n))];
        fs::remove_all(last_root);
    }
    constexpr int kTimedKills = 12;
    for (int i = 1; i <= kTimedKills; ++i) {
        last_root = fresh_copy_of_a("kill-after-" + std::to_string(i));
        const auto delay = duration * i / (kTimedKills + 1);
        const RunResult run = run_driver(last_root, repository_, {}, delay, log);
        killed += run.killed ? 1 : 0;
        ++outcomes[start_and_check(last_root, "killed after " + std::to_string(i) + "/" +
                                                  std::to_string(kTimedKills + 1) + " of a complete update")];
        if (i < kTimedKills) {
            fs::remove_all(last_root);
        }
    }
    EXPECT_GE(killed, 50);
    EXPECT_GT(outcomes["1.0.0"], 0);
    EXPECT_GT(outcomes["2.0.0"], 0);
    std::cout << "[ crash run ] " << passed << " fault points, " << killed << " runs killed; A kept "
              << outcomes["1.0.0"] << " times, B installed " << outcomes["2.0.0"] << " times\n";

    // The last killed root still updates to B.
    ASSERT_EQ(run_driver(last_root, repository_, {}, std::nullopt, log).exit_code, 0) << zorvek::testing::read_file(log);
    EXPECT_EQ(start_and_check(last_root, "final update"), "2.0.0");
}

}  // namespace
}  // namespace zorvek::update
