/*
 * Tests confirm_game_startup, which waits on a started game for one window, or until its marker
 * file appears. It sleeps through a clock passed in, so the test can read every sleep it asked
 * for. Without a marker the single sleep is the requested time bounded to 250 to 1000 ms; with a
 * marker, the file is looked for every 50 ms and a missing marker fails as retryable. A game that
 * ends during the first sleep is reported with its exit status, while one that ends during the
 * marker wait fails on the marker. The fixture starts test games and lists their pids; TearDown
 * ends them and checks that no child remains.
 */
#include "zorvek/launch/startup_confirmation.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include "zorvek/test_game/test_game_fixture.hpp"

namespace zorvek::launch {
namespace {

namespace fs = std::filesystem;
using test_game::GameInstallation;
using test_game::RecordingClock;
using test_game::sleep_pattern;

class StartupConfirmation : public ::testing::Test {
protected:
    // Starts the test game with the given arguments.
    GameProcess start(std::vector<std::string> arguments) {
        // A failed spawn throws, which fails the test.
        auto spawned = spawn_game_process({installation_.executable(), std::move(arguments), installation_.paths().game_dir});
        if (!spawned.ok()) {
            throw std::runtime_error("spawn failed");
        }
        // Listed before the result is moved out, so TearDown ends the game even if the test stops
        // early.
        games_.push_back(spawned.value().pid());
        return std::move(spawned).value();
    }

    void TearDown() override {
        test_game::end_games(games_);
        test_game::expect_no_children_left();
    }

    // A marker path that the game cannot create: its folder does not exist.
    fs::path unreachable_marker() const { return installation_.scratch("no-such-folder") / "started.txt"; }

    GameInstallation installation_;
    std::vector<pid_t> games_;
};

TEST_F(StartupConfirmation, SleepsOnceForTheWindowBoundedTo250And1000Ms) {
    struct Case {
        std::uint64_t requested_ms;
        std::int64_t sleep_ms;
    };
    // 0 and 100 are raised to 250, 750 is kept, and 5000 is cut to 1000.
    for (const Case c : {Case{0, 250}, Case{100, 250}, Case{750, 750}, Case{5000, 1000}}) {
        GameProcess game = start({});
        RecordingClock clock;
        EXPECT_TRUE(confirm_game_startup(game, c.requested_ms, std::nullopt, clock).ok()) << c.requested_ms;
        EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{c.sleep_ms}) << c.requested_ms;
    }
}

TEST_F(StartupConfirmation, MarkerIsAwaitedEvery50MsForNoMoreThanTheWindow) {
    struct Case {
        std::uint64_t requested_ms;
        std::vector<std::int64_t> sleeps;
    };
    // The marker is looked for at 0, 50, ... W ms after the first look; the look past W fails.
    const Case cases[] = {
        {0, sleep_pattern(250, 6, 50)},
        {750, sleep_pattern(750, 16, 50)},
        {5000, sleep_pattern(1000, 101, 50)},
    };
    for (const Case& c : cases) {
        // The game is asked for a marker it cannot create, so every look fails; for a 750 ms
        // request, the looks at 0, 50, ..., 750 ms make 16.
        GameProcess game = start({"--marker-file", unreachable_marker().string()});
        RecordingClock clock;
        const auto result = confirm_game_startup(game, c.requested_ms, unreachable_marker(), clock);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, core::ErrorKind::GameLaunchReservedForFuture);
        EXPECT_EQ(result.error().user_message, "Game startup marker was not created.");
        EXPECT_EQ(result.error().diagnostic_message, "marker file was not created at " + unreachable_marker().string());
        EXPECT_EQ(result.error().operation, "game.launch.marker");
        EXPECT_TRUE(result.error().retryable);
        EXPECT_EQ(clock.sleeps(), c.sleeps) << c.requested_ms;
        // The game itself is still up.
        EXPECT_FALSE(game.try_wait().value().has_value());
    }
}

TEST_F(StartupConfirmation, MarkerEndsTheWaitWhenItAppears) {
    // The game's own marker, there by the first look.
    const fs::path marker = installation_.scratch("started.txt");
    GameProcess game = start({"--marker-file", marker.string()});
    RecordingClock clock;
    // Each sleep waits until the game has written its marker, so the first look finds it and no 50
    // ms poll follows the single 750 ms sleep.
    clock.on_sleep([&](std::size_t) { ASSERT_TRUE(test_game::wait_for_file(marker)); });
    EXPECT_TRUE(confirm_game_startup(game, 750, marker, clock).ok());
    EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{750});

    // A marker that appears after two polls.
    const fs::path late = installation_.scratch("late.txt");
    GameProcess second = start({});
    RecordingClock polling_clock;
    // The file is created from inside a later sleep, so only the polls before it are recorded.
    polling_clock.on_sleep([&](std::size_t n) {
        if (n == 3) {
            zorvek::testing::write_file(late, "");
        }
    });
    EXPECT_TRUE(confirm_game_startup(second, 750, late, polling_clock).ok());
    EXPECT_EQ(polling_clock.sleeps(), sleep_pattern(750, 2, 50));

    // The launch neither creates nor deletes markers: one left behind satisfies the next wait at once.
    ASSERT_TRUE(fs::exists(marker));
    GameProcess third = start({});
    RecordingClock third_clock;
    // A marker left by the first game ends the wait right after the initial sleep.
    EXPECT_TRUE(confirm_game_startup(third, 750, marker, third_clock).ok());
    EXPECT_EQ(third_clock.sleeps(), std::vector<std::int64_t>{750});
}

TEST_F(StartupConfirmation, GameThatEndsInTheFirstSleepIsReportedWithItsStatus) {
    test_game::ScopedEnvironment environment;
    environment.set("ZORVEK_TEST_GAME_EXIT_CODE", "3");
    GameProcess game = start({"--run-for-ms", "0"});
    RecordingClock clock;
    // The game is made to end during the sleep, so the check that follows finds it ended, and no
    // polling follows.
    clock.on_sleep([&](std::size_t) { test_game::wait_until_ended(game.pid()); });

    const auto result = confirm_game_startup(game, 0, installation_.scratch("marker"), clock);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().user_message, "The game closed immediately after starting.");
    EXPECT_EQ(result.error().diagnostic_message, "process exited during startup confirmation with exit code: 3");
    EXPECT_EQ(result.error().operation, "game.launch.exited");
    EXPECT_TRUE(result.error().retryable);
    EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{250});

    // The same report for a game killed by a signal, with no marker asked for.
    GameProcess killed = start({});
    RecordingClock killed_clock;
    killed_clock.on_sleep([&](std::size_t) {
        ::kill(killed.pid(), SIGKILL);
        test_game::wait_until_ended(killed.pid());
    });
    const auto signalled = confirm_game_startup(killed, 0, std::nullopt, killed_clock);
    ASSERT_FALSE(signalled.ok());
    EXPECT_EQ(signalled.error().diagnostic_message, "process exited during startup confirmation with signal: 9");
}

TEST_F(StartupConfirmation, GameThatEndsWhileTheMarkerIsAwaitedFailsOnTheMarker) {
    GameProcess game = start({"--run-for-ms", "0", "--marker-file", unreachable_marker().string()});
    RecordingClock clock;
    // The game ends during a polling sleep; the result still names the missing marker rather than
    // the exit.
    clock.on_sleep([&](std::size_t n) {
        if (n == 2) {
            test_game::wait_until_ended(game.pid());
        }
    });
    const auto result = confirm_game_startup(game, 250, unreachable_marker(), clock);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().operation, "game.launch.marker");
}

}  // namespace
}  // namespace zorvek::launch
