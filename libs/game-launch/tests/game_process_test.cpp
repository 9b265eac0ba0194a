/*
 * Checks how game processes are started and ended. spawn_game_process must pass the arguments and
 * working folder, give the game /dev/null for its standard streams and no inherited descriptor,
 * and report a failed start with its errno. Exit statuses are collected through try_wait and
 * described as an exit code or a signal, and a GameProcess that goes out of scope leaves its game
 * running. TrackedGame refuses a second launch until its game has ended. The test game learns what
 * to do from its arguments and environment variables and writes what it saw into a JSON report.
 */
#include "zorvek/launch/game_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "zorvek/test_game/test_game_fixture.hpp"
#include "zorvek/launch/tracked_game.hpp"

namespace zorvek::launch {
namespace {

namespace fs = std::filesystem;
using test_game::GameInstallation;
using test_game::spawn_ok;

// Waits for the process to end and returns its collected status.
ExitStatus final_status(GameProcess& process) {
    // Blocks until the pid has ended, then collects it with try_wait; an empty or failed result
    // throws, which fails the test.
    test_game::wait_until_ended(process.pid());
    auto state = process.try_wait();
    if (!state.ok() || !state.value()) {
        throw std::runtime_error("the process did not end");
    }
    return *state.value();
}

TEST(SpawnGameProcess, GameGetsItsArgumentsFolderNullStreamsAndOnlyThoseDescriptors) {
    GameInstallation installation;
    const fs::path report = installation.scratch("report.json");
    test_game::ScopedEnvironment environment;
    // The variable tells the test game where to write what it saw at start, so it must be set
    // before the spawn.
    environment.set("ZORVEK_TEST_GAME_REPORT", report.string());
    // A descriptor this process leaves inheritable must not reach the game.
    const int leaked = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 0);

    GameProcess process = spawn_ok({installation.executable(),
                                    {"--game-version", "two words", "--run-for-ms", "0"},
                                    installation.paths().game_dir});
    ::close(leaked);
    // The /dev/zero descriptor was closed only after the spawn, so it was open while the game
    // started.
    const json::Value seen = test_game::read_start_report(report);

    // The report reaching us shows the environment was passed through.
    EXPECT_EQ(test_game::texts(test_game::member(seen, "arguments")),
              (std::vector<std::string>{"--game-version", "two words", "--run-for-ms", "0"}));
    EXPECT_EQ(test_game::member(seen, "working_directory").text, installation.paths().game_dir.string());
    EXPECT_EQ(test_game::texts(test_game::member(seen, "standard_streams")),
              (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    // The game reports an empty list of open descriptors, so the /dev/zero one did not reach it.
    EXPECT_TRUE(test_game::member(seen, "open_descriptors").elements.empty());
    EXPECT_EQ(final_status(process), (ExitStatus{ExitStatus::Kind::Code, 0}));
}

TEST(SpawnGameProcess, ExitStatusesAreCollectedAndDescribed) {
    GameInstallation installation;
    test_game::ScopedEnvironment environment;
    environment.set("ZORVEK_TEST_GAME_EXIT_CODE", "3");
    // Ends at once with the code set above; the second game, given no run time, keeps running
    // until it is killed.
    GameProcess exits = spawn_ok({installation.executable(), {"--run-for-ms", "0"}, installation.paths().game_dir});
    GameProcess killed = spawn_ok({installation.executable(), {}, installation.paths().game_dir});

    // A running game gives an ok result with no status.
    auto running = killed.try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running.value().has_value());
    ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);

    const ExitStatus code = final_status(exits);
    const ExitStatus signal = final_status(killed);
    // Exit codes and signals are told apart in the text; SIGKILL shows as 9.
    EXPECT_EQ(describe_exit_status(code), "exit code: 3");
    EXPECT_EQ(describe_exit_status(signal), "signal: 9");
    // Asked again after it was collected, the process keeps its status.
    EXPECT_EQ(*exits.try_wait().value(), code);
    test_game::expect_no_children_left();
}

TEST(SpawnGameProcess, FailuresCarryTheErrno) {
    GameInstallation installation;
    const fs::path not_executable = installation.paths().game_dir / "readme.txt";
    zorvek::testing::write_file(not_executable, "text");
    struct Case {
        const char* name;
        GameCommand command;
        int error_number;
    };
    const Case cases[] = {
        {"not executable", {not_executable, {}, installation.paths().game_dir}, EACCES},
        {"no such program", {installation.paths().game_dir / "missing", {}, installation.paths().game_dir}, ENOENT},
        {"no such working folder", {installation.executable(), {}, installation.scratch("missing")}, ENOENT},
    };
    // Each failure is reported by the call itself with the errno of the step that failed, and no
    // child is left behind.
    for (const Case& c : cases) {
        const auto spawned = spawn_game_process(c.command);
        ASSERT_FALSE(spawned.ok()) << c.name;
        EXPECT_EQ(spawned.error().error_number, c.error_number) << c.name;
    }
    test_game::expect_no_children_left();
}

TEST(SpawnGameProcess, TestGameWithoutItsLaunchContextReportsAndRefusesToRun) {
    GameInstallation installation;
    const fs::path report = installation.scratch("report.json");
    const fs::path marker = installation.scratch("started.txt");
    test_game::ScopedEnvironment environment;
    environment.set("ZORVEK_TEST_GAME_REPORT", report.string());
    // The launch context path names a file that does not exist.
    GameProcess process = spawn_ok({installation.executable(),
                                    {"--zorvek-launch-context", installation.scratch("gone.json").string(),
                                     "--marker-file", marker.string()},
                                    installation.paths().game_dir});
    // The game exits with code 4 when its context file cannot be read, reports ENOENT's text with
    // no bytes, and never writes its marker.
    EXPECT_EQ(final_status(process), (ExitStatus{ExitStatus::Kind::Code, 4}));
    const json::Value seen = test_game::read_start_report(report);
    const json::Value& context = test_game::member(seen, "launch_context");
    EXPECT_EQ(test_game::member(context, "error").text, "No such file or directory");
    EXPECT_EQ(test_game::member(context, "bytes").kind, json::Kind::Null);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(GameProcess, ReleasedWhileRunningIsStillCollectedWhenItEnds) {
    GameInstallation installation;
    pid_t pid = 0;
    {
        // The process object is destroyed at the end of this block while its game still runs.
        GameProcess process = spawn_ok({installation.executable(), {}, installation.paths().game_dir});
        pid = process.pid();
    }
    // Released but not stopped: the game still runs.
    const auto children = test_game::child_processes();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].first, pid);
    // 'Z' is the state letter of a zombie: the game is still running, not merely waiting to be
    // collected.
    EXPECT_NE(children[0].second, 'Z');

    // The test expects the game, ended through its pid alone, to leave no zombie behind.
    test_game::end_games({pid});
    test_game::expect_no_children_left();
}

TEST(TrackedGame, RefusesWhileTheGameRunsAndLetsGoOnceItEnded) {
    GameInstallation installation;
    TrackedGame tracked;
    // An empty TrackedGame counts as not running and allows a launch.
    EXPECT_FALSE(tracked.is_running().value());
    EXPECT_TRUE(tracked.ensure_not_running().ok());

    GameProcess process = spawn_ok({installation.executable(), {}, installation.paths().game_dir});
    const pid_t pid = process.pid();
    tracked.track(std::move(process));
    EXPECT_EQ(tracked.pid(), pid);
    EXPECT_TRUE(tracked.is_running().value());

    // While the game runs, the refusal is a retryable error with fixed texts and operation.
    const auto refused = tracked.ensure_not_running();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::GameLaunchReservedForFuture);
    EXPECT_EQ(refused.error().user_message, "The game is already running.");
    EXPECT_EQ(refused.error().diagnostic_message, "tracked child process is still active");
    EXPECT_EQ(refused.error().operation, "game.launch.running");
    EXPECT_TRUE(refused.error().retryable);

    ::kill(pid, SIGTERM);
    test_game::wait_until_ended(pid);
    // The status query collects the ended game: nothing defunct stays, and the slot is empty.
    EXPECT_TRUE(tracked.ensure_not_running().ok());
    EXPECT_FALSE(tracked.pid().has_value());
    EXPECT_TRUE(test_game::child_processes().empty());
}

}  // namespace
}  // namespace zorvek::launch
