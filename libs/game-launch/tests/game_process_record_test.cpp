/*
 * Exercises the record that marks which game process is running. A process is identified by its
 * pid, its start time in clock ticks since boot and the kernel's boot id, and that identity is
 * stored as compact JSON in the launcher folder. The fixture copies the test game under a name
 * with spaces and parentheses, starts copies of it, and lists their pids so TearDown can end them
 * and check that no child remains. recorded_game_is_running compares a stored record with the live
 * process and deletes records that name nothing running. record_started_game writes a record only
 * over one whose game has ended.
 */
#include "zorvek/launch/game_process_record.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "zorvek/launch/game_process.hpp"
#include "zorvek/test_game/test_game_fixture.hpp"

namespace zorvek::launch {
namespace {

namespace fs = std::filesystem;
using test_game::GameInstallation;
using test_game::spawn_ok;

// Turns the result of running_process_identity into a plain identity, throwing when the lookup
// fails or finds no running process; an escaping exception fails the calling test.
GameProcessIdentity identity_of(pid_t pid) {
    auto identity = running_process_identity(pid);
    if (!identity.ok() || !identity.value()) {
        throw std::runtime_error("no identity for pid " + std::to_string(pid));
    }
    return *identity.value();
}

// Seconds since boot, as the kernel counts them for /proc/uptime.
double uptime_seconds() {
    // strtod stops at the space after the first field, so only the uptime is parsed and the idle
    // time that follows it is ignored.
    return std::strtod(zorvek::testing::read_file("/proc/uptime").c_str(), nullptr);
}

class GameProcessRecord : public ::testing::Test {
protected:
    // Ends every game started through start_game, including ones a test already killed, then
    // checks that no child processes remain.
    void TearDown() override {
        test_game::end_games(games_);
        test_game::expect_no_children_left();
    }

    // The test game, copied under a name with blanks and parentheses: the kernel shows that name inside
    // the process's stat line, so only a reader that looks past its last ')' finds the right fields.
    GameProcess start_game() {
        const fs::path odd = installation_.scratch("game) (x");
        // The copy is made only once per installation, so a second start_game in the same test
        // reuses it; copy_file with default options fails on an existing target.
        if (!fs::exists(odd)) {
            fs::copy_file(installation_.executable(), odd);
            // The mode is set explicitly so the copy is executable whatever bits copy_file carried
            // over.
            fs::permissions(odd, fs::perms(0755));
        }
        GameProcess game = spawn_ok({odd, {}, installation_.paths().game_dir});
        // Listed at once so TearDown still ends the game when a later assertion stops the test.
        games_.push_back(game.pid());
        return game;
    }

    fs::path record() const { return game_process_record_path(installation_.paths()); }

    GameInstallation installation_;
    std::vector<pid_t> games_;
};

TEST_F(GameProcessRecord, IdentityIsTheProcessStartOnThisBoot) {
    const double before = uptime_seconds();
    GameProcess game = start_game();
    const double after = uptime_seconds();
    const GameProcessIdentity identity = identity_of(game.pid());

    EXPECT_EQ(identity.pid, game.pid());
    std::string boot_id = zorvek::testing::read_file("/proc/sys/kernel/random/boot_id");
    // Strips the newline the kernel prints after the id, so the text compares with the identity's
    // boot id.
    boot_id.erase(boot_id.find_last_not_of('\n') + 1);
    EXPECT_EQ(identity.boot_id, boot_id);
    // The start time is in clock ticks since boot: it falls between the two uptimes read around the spawn.
    const double started = static_cast<double>(identity.start_time_ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // The 0.05 s margin covers the rounding of both sides: /proc/uptime shows hundredths, and with
    // 100 ticks per second a start of 12345 ticks reads as 123.45 s.
    EXPECT_GE(started, before - 0.05);
    EXPECT_LE(started, after + 0.05);

    ::kill(game.pid(), SIGKILL);
    // After SIGKILL the game is a zombie until try_wait collects it; the checks below look at it
    // in both states.
    test_game::wait_until_ended(game.pid());
    // Ended but not yet collected: it runs no more.
    const auto defunct = running_process_identity(game.pid());
    ASSERT_TRUE(defunct.ok());
    EXPECT_FALSE(defunct.value().has_value());
    // try_wait reaps the zombie; afterwards the pid no longer exists, and the lookup must still
    // succeed, with no identity, rather than fail.
    ASSERT_TRUE(game.try_wait().ok());
    const auto collected = running_process_identity(game.pid());
    ASSERT_TRUE(collected.ok());
    EXPECT_FALSE(collected.value().has_value());
}

TEST_F(GameProcessRecord, OnlyTheRecordedProcessStillRunningOnThisBootCountsAsRunning) {
    GameProcess live = start_game();
    GameProcess ends = start_game();
    const GameProcessIdentity running = identity_of(live.pid());
    const GameProcessIdentity ended = identity_of(ends.pid());
    ::kill(ends.pid(), SIGKILL);
    test_game::wait_until_ended(ends.pid());

    // Same pid and boot with a start one tick later, as if the pid had been handed to a new
    // process.
    GameProcessIdentity reused = running;
    reused.start_time_ticks += 1;
    // Same pid and start time under a boot id written in by hand.
    GameProcessIdentity other_boot = running;
    other_boot.boot_id = "00000000-0000-4000-8000-000000000000";
    const std::string pid_text = std::to_string(running.pid);
    // The members after pid, taken from the running game, so each hand-written record below
    // differs from a valid one only where its case says.
    const std::string valid_tail = R"(,"start_time_ticks":)" + std::to_string(running.start_time_ticks) +
                                   R"(,"boot_id":")" + running.boot_id + R"("})";

    struct NoRecord {};
    using Record = std::variant<GameProcessIdentity, std::string, NoRecord>;
    struct Case {
        std::string_view name;
        Record record;
        bool running;
        // Runs before the record is written; the collecting case uses it, so that case must stay
        // after the one that expects the game uncollected.
        std::function<void()> before = {};
    };
    // Every malformed record must read as not running rather than as an error; 4294967296 is 2^32,
    // one past what fits in 32 bits.
    const Case cases[] = {
        {"the running game", running, true},
        {"the running game, written by hand with an unknown member", R"({"pid":)" + pid_text + R"(,"extra":[1])" + valid_tail, true},
        {"a game that ended and awaits collection", ended, false},
        {"that game once collected", ended, false, [&] { ASSERT_TRUE(ends.try_wait().ok()); }},
        {"another process that got the running game's id", reused, false},
        {"the running game's id and start on another boot", other_boot, false},
        {"no record", NoRecord{}, false},
        {"an empty file", std::string(), false},
        {"cut short", R"({"pid":)" + pid_text, false},
        {"not an object", "[" + pid_text + "]", false},
        {"pid zero", R"({"pid":0)" + valid_tail, false},
        {"pid past the largest process id", R"({"pid":4294967296)" + valid_tail, false},
        {"no boot id", R"({"pid":)" + pid_text + R"(,"start_time_ticks":1})", false},
        {"an empty boot id", R"({"pid":)" + pid_text + R"(,"start_time_ticks":1,"boot_id":""})", false},
        {"a start time that is text", R"({"pid":)" + pid_text + R"(,"start_time_ticks":"1","boot_id":"b"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            c.before();
        }
        // Clears the previous case's record; the error is ignored because the file is often
        // already gone.
        std::error_code ignored;
        fs::remove(record(), ignored);
        if (const auto* identity = std::get_if<GameProcessIdentity>(&c.record)) {
            ASSERT_TRUE(write_game_process_record(installation_.paths(), *identity).ok());
        } else if (const auto* bytes = std::get_if<std::string>(&c.record)) {
            zorvek::testing::write_file(record(), *bytes);
        }

        // Even an unreadable record must give an ok answer: a bad record only means that no game
        // is running.
        const auto answer = recorded_game_is_running(installation_.paths());
        ASSERT_TRUE(answer.ok()) << answer.error().diagnostic_message;
        EXPECT_EQ(answer.value(), c.running);
        // A record that names no running game is deleted; the running game's stays.
        EXPECT_EQ(fs::exists(record()), c.running);
    }
}

TEST_F(GameProcessRecord, RecordIsWrittenAtomicallyAsAPrivateFileOverTheLastOne) {
    GameProcess first = start_game();
    GameProcess second = start_game();
    // The first game is recorded, killed and left uncollected, so the second record must replace
    // one whose game has ended.
    ASSERT_TRUE(record_started_game(installation_.paths(), first.pid()).ok());
    ::kill(first.pid(), SIGKILL);
    test_game::wait_until_ended(first.pid());
    ASSERT_TRUE(record_started_game(installation_.paths(), second.pid()).ok());

    const GameProcessIdentity identity = identity_of(second.pid());
    EXPECT_EQ(record(), installation_.paths().launcher_dir / "running-game.json");
    // The exact bytes: compact JSON holding pid, start time and boot id in that order.
    EXPECT_EQ(zorvek::testing::read_file(record()),
              R"({"pid":)" + std::to_string(identity.pid) + R"(,"start_time_ticks":)" +
                  std::to_string(identity.start_time_ticks) + R"(,"boot_id":")" + identity.boot_id + R"("})");
    struct stat status {};
    ASSERT_EQ(::stat(record().c_str(), &status), 0);
    // Only the owner may read or write the record, and that owner is the effective user.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    // No temporary file is left beside the record after the writes.
    EXPECT_FALSE(fs::exists(installation_.paths().launcher_dir / "running-game.tmp"));

    // A process that has already ended is not recorded: the record of the last game stays.
    ASSERT_TRUE(record_started_game(installation_.paths(), first.pid()).ok());
    EXPECT_TRUE(zorvek::testing::read_file(record()).starts_with(R"({"pid":)" + std::to_string(identity.pid) + ","));
    EXPECT_TRUE(recorded_game_is_running(installation_.paths()).value());
}

// The record of a game that still runs is what keeps updates away from its files: a second game started
// beside it does not take its place, while the record of one that has ended is replaced.
TEST_F(GameProcessRecord, RecordOfAGameStillRunningIsKept) {
    GameProcess running = start_game();
    GameProcess beside = start_game();
    ASSERT_TRUE(record_started_game(installation_.paths(), running.pid()).ok());
    // Kept to compare bytes: the next call must leave the file unchanged.
    const std::string recorded = zorvek::testing::read_file(record());

    // Recording a second game while the first runs succeeds but does not overwrite.
    ASSERT_TRUE(record_started_game(installation_.paths(), beside.pid()).ok());
    EXPECT_EQ(zorvek::testing::read_file(record()), recorded);

    ::kill(running.pid(), SIGKILL);
    test_game::wait_until_ended(running.pid());
    // The first game is only a zombie here, yet that already counts as ended, so the record now
    // names the second.
    ASSERT_TRUE(record_started_game(installation_.paths(), beside.pid()).ok());
    EXPECT_TRUE(zorvek::testing::read_file(record()).starts_with(R"({"pid":)" + std::to_string(beside.pid()) + ","));
}

}  // namespace
}  // namespace zorvek::launch
