#pragma once

// The test helpers around the test game, for every test that launches it: the game installed in a
// runtime root, its start report, a clock that records the start-up confirmation's sleeps, and the check
// that no child process of the test is left behind.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zorvek/core/installed_files.hpp"
#include "zorvek/core/installed_release.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/value.hpp"
#include "zorvek/launch/game_process.hpp"
#include "zorvek/launch/launch_clock.hpp"
#include "zorvek/launch/launch_context.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::test_game {

namespace fs = std::filesystem;

inline constexpr std::string_view kGameVersion = "1.2.3";
inline constexpr std::string_view kGameExecutable = "bin/zorvek-game";
inline constexpr std::string_view kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Sets environment variables for the length of a test; the launcher hands its environment to the game,
// which is how a test tells the test game where to report and how to exit.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline contract::ManagedPath managed(std::string text) { return contract::ManagedPath::from_string(std::move(text)).value(); }

inline core::InstalledRelease release_with_executable(std::string executable_path) {
    return core::InstalledRelease{
        contract::Product::Game,
        contract::SemanticVersion::from_str(kGameVersion).value(),
        contract::UpdateChannel::Stable,
        contract::Platform::Linux,
        contract::Architecture::X86_64,
        contract::Sha256Hex::from_str(kDigest).value(),
        contract::UtcTimestamp::from_str("2026-03-05T07:08:09Z").value(),
        contract::UtcTimestamp::from_str("2026-03-05T07:08:09Z").value(),
        managed(std::move(executable_path)),
    };
}

inline core::InstalledFile installed_file(std::string path, bool executable) {
    return core::InstalledFile{
        managed(std::move(path)),
        1,
        contract::Sha256Hex::from_str(kDigest).value(),
        executable,
        contract::UtcTimestamp::from_str("2026-03-05T07:08:09Z").value(),
        std::nullopt,
        contract::SemanticVersion::from_str(kGameVersion).value(),
    };
}

inline launch::LaunchContext sample_context() {
    return launch::LaunchContext{"ticket-1", "s3cr3t-\"value\"", "instance-9", "play.example.test", 7777, "42",
                         "2026-03-05T08:00:00Z", std::string("player.one")};
}

// A runtime root in a fresh temp folder with its folders made and the test game installed as
// `bin/zorvek-game` in the game folder.
class GameInstallation {
public:
    GameInstallation() {
        paths_ = core::runtime_paths_from_root(folder_.path() / "runtime").value();
        if (!core::create_runtime_directories(paths_).ok()) {
            throw std::runtime_error("cannot create the runtime folders");
        }
        executable_ = paths_.game_dir / fs::path(std::string(kGameExecutable));
        fs::create_directories(executable_.parent_path());
        fs::copy_file(ZORVEK_TEST_GAME, executable_);
        fs::permissions(executable_, fs::perms(0755));
    }

    const core::RuntimePaths& paths() const noexcept { return paths_; }
    const fs::path& executable() const noexcept { return executable_; }
    fs::path scratch(std::string_view name) const { return folder_ / name; }
    fs::path contexts() const { return paths_.temp_dir / "launch-contexts"; }
    core::InstalledRelease release() const { return release_with_executable(std::string(kGameExecutable)); }
    std::vector<core::InstalledFile> files() const {
        return {installed_file("data/pack.bin", false), installed_file(std::string(kGameExecutable), true)};
    }

private:
    zorvek::testing::TempFolder folder_;
    core::RuntimePaths paths_;
    fs::path executable_;
};

// Waits (up to ten seconds) until `path` exists.
// Starts `command`; a start that fails throws, which fails the test that asked.
inline launch::GameProcess spawn_ok(const launch::GameCommand& command) {
    auto spawned = launch::spawn_game_process(command);
    if (!spawned.ok()) {
        throw std::runtime_error("spawn failed: " + spawned.error().text());
    }
    return std::move(spawned).value();
}

inline bool wait_for_file(const fs::path& path) {
    for (int round = 0; round < 1000; ++round) {
        std::error_code error;
        if (fs::exists(path, error)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The test game's start report, read once it has been written.
inline json::Value read_start_report(const fs::path& path) {
    if (!wait_for_file(path)) {
        throw std::runtime_error("the test game wrote no report to " + path.string());
    }
    auto document = json::parse_document(zorvek::testing::read_file(path));
    if (!document.ok()) {
        throw std::runtime_error("the report is not JSON");
    }
    return std::move(document).value();
}

inline const json::Value& member(const json::Value& object, std::string_view key) {
    for (const json::Member& entry : object.members) {
        if (entry.key == key) {
            return entry.value;
        }
    }
    throw std::runtime_error("no member " + std::string(key));
}

inline std::vector<std::string> texts(const json::Value& array) {
    std::vector<std::string> out;
    for (const json::Value& element : array.elements) {
        out.push_back(element.text);
    }
    return out;
}

// Blocks until the child has ended, without collecting its exit status: that stays for the code under
// test to collect.
inline void wait_until_ended(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

// The children of this process (running or defunct) as process ids with their state letter.
inline std::vector<std::pair<pid_t, char>> child_processes() {
    std::vector<std::pair<pid_t, char>> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat_file("/proc/" + name + "/stat");
        std::string line;
        if (!std::getline(stat_file, line)) {
            continue;
        }
        // "pid (name) S ppid ...": the name may hold blanks and parentheses, so read after its last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 >= line.size()) {
            continue;
        }
        const char state = line[close + 2];
        const pid_t parent = static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
        if (parent == ::getpid()) {
            children.emplace_back(static_cast<pid_t>(std::stol(name)), state);
        }
    }
    ::closedir(proc);
    return children;
}

// Waits (up to ten seconds) for every child of this process to be gone, collected by the code under
// test; returns those still there.
inline std::vector<std::pair<pid_t, char>> children_left_behind() {
    for (int round = 0; round < 1000; ++round) {
        if (child_processes().empty()) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child_processes();
}

// A clock whose sleeps take no time: it records each one, moves its own time on by it, and may run a
// hook first (to let a real child process reach a point before the launch looks at it).
class RecordingClock final : public launch::LaunchClock {
public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    void sleep_for(std::chrono::milliseconds duration) const override {
        sleeps_.push_back(duration.count());
        if (on_sleep_) {
            on_sleep_(sleeps_.size());
        }
        now_ += duration;
    }
    // `hook(n)` runs on the n-th sleep (counted from 1).
    void on_sleep(std::function<void(std::size_t)> hook) { on_sleep_ = std::move(hook); }
    const std::vector<std::int64_t>& sleeps() const noexcept { return sleeps_; }

private:
    mutable std::chrono::steady_clock::time_point now_{};
    mutable std::vector<std::int64_t> sleeps_;
    std::function<void(std::size_t)> on_sleep_;
};

// `count` sleeps of `ms` milliseconds after a first sleep of `first`.
inline std::vector<std::int64_t> sleep_pattern(std::int64_t first, std::size_t count, std::int64_t ms) {
    std::vector<std::int64_t> sleeps{first};
    sleeps.insert(sleeps.end(), count, ms);
    return sleeps;
}

// Kills those of the given games that are still children of this test (a process id that is no longer
// ours is left alone).
inline void end_games(const std::vector<pid_t>& games) {
    for (const auto& [pid, state] : child_processes()) {
        if (std::find(games.begin(), games.end(), pid) != games.end()) {
            ::kill(pid, SIGKILL);
        }
    }
}

// Checks that no child of the test is left, running or defunct, once the code under test has let go of
// its games.
inline void expect_no_children_left() {
    const auto left = children_left_behind();
    EXPECT_TRUE(left.empty()) << "children left: " << left.size() << " (first pid " << (left.empty() ? 0 : left[0].first)
                              << ", state " << (left.empty() ? ' ' : left[0].second) << ")";
}

}  // namespace zorvek::test_game
