/*
 * Drives launch_game_process end to end against a test game installation whose executable writes a
 * JSON start report to the path in ZORVEK_TEST_GAME_REPORT: its arguments, working directory,
 * standard streams, and the context bytes, mode and owner it saw. A RecordingClock replaces real
 * waiting, and its on_sleep hook lets a test wait for the marker or for the game to end at the
 * moment the confirmation sleeps. Every game pid goes into games_ so TearDown can end them and
 * check that no child is left. Cases cover online and offline launches, refusals, startup failures
 * and the shared process record.
 */
#include "zorvek/launch/game_launch.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "zorvek/launch/game_process_record.hpp"
#include "zorvek/test_game/test_game_fixture.hpp"
#include "zorvek/testing/enforced_file_permissions.hpp"

namespace zorvek::launch {
namespace {

namespace fs = std::filesystem;
using test_game::GameInstallation;
using test_game::member;
using test_game::RecordingClock;

class GameLaunch : public ::testing::Test {
protected:
    // This runs in the constructor body, after every member is initialised, so report_ already
    // names the scratch path.
    GameLaunch() { environment_.set("ZORVEK_TEST_GAME_REPORT", report_.string()); }

    // An online launch that asks the game for a marker and confirms once the game has made it.
    LaunchOptions online_options() const {
        LaunchOptions options;
        options.offline = false;
        options.launch_context = test_game::sample_context();
        options.marker_file = marker_;
        return options;
    }

    // Runs the launch with a clock that lets the game reach its marker before the launch looks for it.
    core::CoreResult<LaunchResultDto> launch(LaunchOptions options, bool close_launcher = false) {
        return launch_with(installation_.release(), installation_.files(), std::move(options), close_launcher);
    }

    core::CoreResult<LaunchResultDto> launch_with(const core::InstalledRelease& release,
                                                  const std::vector<core::InstalledFile>& files, LaunchOptions options,
                                                  bool close_launcher = false) {
        // Copied before options is moved into the launch, because the hook below runs during that
        // launch.
        const std::optional<fs::path> marker = options.marker_file;
        RecordingClock clock;
        clock.on_sleep([&](std::size_t n) {
            // This only applies to a marker directly in the scratch folder. unreachable_marker
            // lies in scratch/no-such-folder, whose parent differs, so no test waits for a file
            // that can never appear. Waiting on the sleep numbered 1 makes the file exist before
            // the marker poll begins.
            if (n == 1 && marker && marker->parent_path() == marker_.parent_path()) {
                test_game::wait_for_file(*marker);
            }
        });
        auto result = launch_game_process(*tracked_, installation_.paths(), release, files, close_launcher,
                                          std::move(options), clock);
        if (result.ok()) {
            // Both the reported pid and the tracked pid are kept for TearDown. A launch that fails
            // at the marker still leaves its game tracked, and only the second push catches that
            // game.
            games_.push_back(static_cast<pid_t>(result->process_id));
        }
        if (const auto pid = tracked_->pid()) {
            games_.push_back(*pid);
        }
        return result;
    }

    // Games are ended before tracked_ is destroyed, and the check for leftover children comes
    // last.
    void TearDown() override {
        test_game::end_games(games_);
        tracked_.reset();
        test_game::expect_no_children_left();
    }

    // A marker in a folder that does not exist: the game cannot create it.
    fs::path unreachable_marker() const { return installation_.scratch("no-such-folder") / "started.txt"; }

    std::vector<std::string> context_files() const {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code overload yields an empty list, instead of throwing, when the contexts
        // folder was never created.
        for (const auto& entry : fs::directory_iterator(installation_.contexts(), error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Declared first, because report_ and marker_ are initialised from it in declaration order.
    GameInstallation installation_;
    fs::path report_ = installation_.scratch("report.json");
    fs::path marker_ = installation_.scratch("started.txt");
    test_game::ScopedEnvironment environment_;
    // Held in an optional so that TearDown can destroy it between ending the games and checking
    // for children.
    std::optional<TrackedGame> tracked_{std::in_place};
    std::vector<pid_t> games_;
};

TEST_F(GameLaunch, OnlineLaunchHandsTheGameAPrivateContextFileThatIsGoneAfterTheConfirmation) {
    // close_launcher is true here, which the serialised result below shows as shouldCloseLauncher.
    const auto result = launch(online_options(), true);
    ASSERT_TRUE(result.ok()) << result.error().diagnostic_message;

    const json::Value seen = test_game::read_start_report(report_);
    const auto arguments = test_game::texts(member(seen, "arguments"));
    ASSERT_EQ(arguments.size(), 6u);
    // The context path follows --zorvek-launch-context, at index 3 of the six arguments.
    const fs::path context_path = arguments[3];
    EXPECT_EQ(arguments, (std::vector<std::string>{"--game-version", "1.2.3", "--zorvek-launch-context",
                                                   context_path.string(), "--marker-file", marker_.string()}));
    EXPECT_EQ(context_path.parent_path(), installation_.contexts());
    EXPECT_EQ(member(seen, "working_directory").text, installation_.paths().game_dir.string());
    EXPECT_EQ(test_game::texts(member(seen, "standard_streams")),
              (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));

    const json::Value& context = member(seen, "launch_context");
    // These are the bytes the game read; the quotes inside the secret must arrive escaped in the
    // JSON.
    EXPECT_EQ(member(context, "bytes").text,
              R"({"ticketId":"ticket-1","ticketSecret":"s3cr3t-\"value\"","serverInstanceId":"instance-9",)"
              R"("host":"play.example.test","udpPort":7777,"protocolVersion":"42","expiresAtUtc":"2026-03-05T08:00:00Z",)"
              R"("accountLoginId":"player.one"})");
    // The mode and owner as the game saw them, matching the 0600 file and 0700 folder that
    // restrict_launch_context_acl enforces for the effective user.
    EXPECT_EQ(member(member(context, "file"), "mode").text, "0600");
    EXPECT_EQ(member(member(context, "file"), "owner_uid").text, std::to_string(::geteuid()));
    EXPECT_EQ(member(member(context, "directory"), "mode").text, "0700");
    EXPECT_EQ(member(member(context, "directory"), "owner_uid").text, std::to_string(::geteuid()));

    // The file is gone once the launch returns, and the result JSON below carries a null
    // launchContextPath.
    EXPECT_FALSE(fs::exists(context_path));
    EXPECT_TRUE(context_files().empty());

    EXPECT_TRUE(result->started);
    EXPECT_EQ(tracked_->pid(), static_cast<pid_t>(result->process_id));
    std::string json;
    json::Writer writer(json, json::Layout::Compact);
    write_launch_result_dto(writer, result.value());
    EXPECT_EQ(json, R"({"started":true,"processId":)" + std::to_string(result->process_id) + R"(,"markerFile":")" +
                        marker_.string() + R"(","launchContextPath":null,"shouldCloseLauncher":true})");
}

TEST_F(GameLaunch, OfflineLaunchIgnoresATicketAndTouchesNoContextFile) {
    // A stale file in the folder shows that an offline launch does not even sweep.
    fs::create_directories(installation_.contexts());
    zorvek::testing::write_file(installation_.contexts() / "launch-context-7-1.json", "old");
    // Starts from online options, so the ticket is still set and must be ignored.
    LaunchOptions options = online_options();
    options.offline = true;
    // Reaches the game as --run-for-ms 60000 in the arguments checked below.
    options.dummy_run_for_ms = 60000;

    const auto result = launch(std::move(options));
    ASSERT_TRUE(result.ok()) << result.error().diagnostic_message;
    const json::Value seen = test_game::read_start_report(report_);
    EXPECT_EQ(test_game::texts(member(seen, "arguments")),
              (std::vector<std::string>{"--game-version", "1.2.3", "--marker-file", marker_.string(), "--run-for-ms",
                                        "60000"}));
    EXPECT_EQ(member(seen, "launch_context").kind, json::Kind::Null);
    // The stale file is left exactly as it was.
    EXPECT_EQ(context_files(), std::vector<std::string>{"launch-context-7-1.json"});
    // close_launcher defaults to false in the launch helper.
    EXPECT_FALSE(result->should_close_launcher);
}

TEST_F(GameLaunch, WithoutAMarkerTheLaunchReportsNone) {
    // Default options succeed with no ticket and no marker, so only the version arguments reach
    // the game.
    LaunchOptions options;
    const auto result = launch(std::move(options));
    ASSERT_TRUE(result.ok()) << result.error().diagnostic_message;
    EXPECT_FALSE(result->marker_file.has_value());
    EXPECT_EQ(test_game::texts(member(test_game::read_start_report(report_), "arguments")),
              (std::vector<std::string>{"--game-version", "1.2.3"}));
}

TEST_F(GameLaunch, ContextFileStaysWhenTheLaunchAsksToKeepIt) {
    LaunchOptions options = online_options();
    // With removal turned off, the single context file remains and is still at mode 0600.
    options.remove_launch_context_after_start = false;
    const auto result = launch(std::move(options));
    ASSERT_TRUE(result.ok()) << result.error().diagnostic_message;
    const auto files = context_files();
    ASSERT_EQ(files.size(), 1u);
    struct stat status {};
    ASSERT_EQ(::stat((installation_.contexts() / files[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(GameLaunch, ExecutableChecksRefuseInTheirOrderBeforeAnyContextFileIsWritten) {
    // Files on disk for the paths the cases name, so a refusal cannot come from a missing file.
    const core::RuntimePaths& paths = installation_.paths();
    fs::create_directories(paths.staging_dir);
    fs::copy_file(installation_.executable(), paths.staging_dir / "game");
    fs::create_directories(paths.game_dir / "folder-game");
    using test_game::installed_file;
    using test_game::release_with_executable;
    struct Case {
        const char* name;
        std::string executable_path;
        std::vector<core::InstalledFile> files;
        core::ErrorKind kind;
        std::string_view user_message;
        std::string diagnostic;
        std::string_view operation;
        bool retryable;
    };
    const core::ErrorKind launch_kind = core::ErrorKind::GameLaunchReservedForFuture;
    // The cases follow the order in which the checks refuse. The lookup in installed_files is
    // case-sensitive. The executable flag is checked before the path: .staging/game left unmarked
    // fails as not executable, while marked it fails as escaping the runtime root. Only after that
    // does a missing file or a folder count as missing, and those are the two retryable cases.
    const Case cases[] = {
        {"no record, even with the file on disk and another file marked", "bin/zorvek-game",
         {installed_file("data/pack.bin", true)}, launch_kind, "The game executable is not managed by the launcher.",
         "entrypoint is absent from installed_files", "game.launch.managed", false},
        {"a record differing in letter case only", "bin/zorvek-game", {installed_file("bin/Zorvek-Game", true)}, launch_kind,
         "The game executable is not managed by the launcher.", "entrypoint is absent from installed_files",
         "game.launch.managed", false},
        {"record not marked executable, before the path checks", ".staging/game", {installed_file(".staging/game", false)},
         launch_kind, "The configured game entrypoint is not executable.", "installed file record is not marked executable",
         "game.launch.executable", false},
        {"inside the staging folder", ".staging/game", {installed_file(".staging/game", true)},
         core::ErrorKind::Filesystem, "Local filesystem operation failed.",
         "runtime path escapes the configured runtime root", "game.launch.path", false},
        {"missing file", "bin/missing", {installed_file("bin/missing", true)}, launch_kind, "The game executable is missing.",
         "missing executable " + (paths.game_dir / "bin/missing").string(), "game.launch.missing", true},
        {"a folder is no executable", "folder-game", {installed_file("folder-game", true)}, launch_kind,
         "The game executable is missing.", "missing executable " + (paths.game_dir / "folder-game").string(),
         "game.launch.missing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = launch_with(release_with_executable(c.executable_path), c.files, online_options());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().user_message, c.user_message);
        EXPECT_EQ(result.error().diagnostic_message, c.diagnostic);
        EXPECT_EQ(result.error().operation, c.operation);
        EXPECT_EQ(result.error().retryable, c.retryable);
        // Neither the contexts folder nor a report exists, so each refusal came before a context
        // file was written or the game was spawned.
        EXPECT_FALSE(fs::exists(installation_.contexts()));
        EXPECT_FALSE(fs::exists(report_));
    }

    LaunchOptions no_ticket;
    no_ticket.offline = false;
    // An online launch with no ticket is refused the same way: nothing is created and nothing is
    // tracked.
    const auto refused = launch(std::move(no_ticket));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().user_message, "Online play requires a fresh game ticket.");
    EXPECT_EQ(refused.error().diagnostic_message, "online launch requested without launch context");
    EXPECT_EQ(refused.error().operation, "game.launch.context");
    EXPECT_FALSE(refused.error().retryable);
    EXPECT_FALSE(fs::exists(installation_.contexts()));
    EXPECT_FALSE(tracked_->pid().has_value());
}

TEST_F(GameLaunch, GameThatCannotBeStartedLeavesNoContextFile) {
    // Without execute bits the spawn fails with EACCES, which is reported as the source message.
    fs::permissions(installation_.executable(), fs::perms(0644));
    const auto result = launch(online_options());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().user_message, "The game could not be started.");
    EXPECT_EQ(result.error().diagnostic_message, "failed to spawn " + installation_.executable().string());
    EXPECT_EQ(result.error().source_message, "Permission denied");
    EXPECT_EQ(result.error().operation, "game.launch.spawn");
    EXPECT_TRUE(result.error().retryable);
    // The contexts folder was made before the spawn, yet it holds no context file afterwards.
    EXPECT_TRUE(fs::is_directory(installation_.contexts()));
    EXPECT_TRUE(context_files().empty());
}

TEST_F(GameLaunch, GameThatExitsDuringTheConfirmationIsReportedAndNotTracked) {
    // With no marker and a run time of 0, the game ends on its own with code 3.
    environment_.set("ZORVEK_TEST_GAME_EXIT_CODE", "3");
    LaunchOptions options = online_options();
    options.marker_file.reset();
    options.dummy_run_for_ms = 0;
    RecordingClock clock;
    // Every sleep waits for the report and then for each child to end, so the confirmation's
    // single status check finds the game already exited.
    clock.on_sleep([&](std::size_t) {
        // The game has read its context and reported by the time it ends.
        test_game::read_start_report(report_);
        for (const auto& [pid, state] : test_game::child_processes()) {
            test_game::wait_until_ended(pid);
        }
    });
    const auto result = launch_game_process(*tracked_, installation_.paths(), installation_.release(),
                                            installation_.files(), false, std::move(options), clock);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().user_message, "The game closed immediately after starting.");
    EXPECT_EQ(result.error().diagnostic_message, "process exited during startup confirmation with exit code: 3");
    EXPECT_EQ(result.error().operation, "game.launch.exited");
    // The exited game is not kept as tracked, and its context file is gone as well.
    EXPECT_FALSE(tracked_->pid().has_value());
    EXPECT_TRUE(context_files().empty());
    // The ended game was collected by the confirmation itself.
    EXPECT_TRUE(test_game::child_processes().empty());
}

TEST_F(GameLaunch, GameWhoseMarkerNeverAppearsStaysTrackedUntilItEnds) {
    LaunchOptions options = online_options();
    // This marker cannot appear, so the confirmation times out while the game is still running.
    options.marker_file = unreachable_marker();
    const auto failed = launch(std::move(options));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "game.launch.marker");
    EXPECT_TRUE(context_files().empty());

    // The game was neither stopped nor forgotten: a second launch does not start another copy.
    const auto first_game = tracked_->pid();
    ASSERT_TRUE(first_game.has_value());
    // Signal 0 only checks that the process exists.
    EXPECT_EQ(::kill(*first_game, 0), 0);
    const auto refused = launch(online_options());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().user_message, "The game is already running.");
    EXPECT_EQ(refused.error().operation, "game.launch.running");
    // The refusal came from the tracked game, and no second child was spawned.
    EXPECT_EQ(test_game::child_processes().size(), 1u);

    // Once that game has ended, the next launch collects it and goes ahead.
    ::kill(*first_game, SIGTERM);
    // The ended game is left for the launcher to collect; the single child counted below shows
    // that the next launch did so.
    test_game::wait_until_ended(*first_game);
    const auto next = launch(online_options());
    ASSERT_TRUE(next.ok()) << next.error().diagnostic_message;
    EXPECT_NE(static_cast<pid_t>(next->process_id), *first_game);
    const auto children = test_game::child_processes();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].first, static_cast<pid_t>(next->process_id));
}

TEST_F(GameLaunch, GameIsRecordedForLaterLaunchersFromItsStartUntilItEnds) {
    const fs::path record = game_process_record_path(installation_.paths());
    LaunchOptions options = online_options();
    options.marker_file = unreachable_marker();
    std::optional<core::CoreResult<bool>> while_confirming;
    RecordingClock clock;
    // Queried during the confirmation's first sleep, when the game has started but is not yet
    // confirmed.
    clock.on_sleep([&](std::size_t n) {
        if (n == 1) {
            while_confirming = recorded_game_is_running(installation_.paths());
        }
    });
    const auto failed = launch_game_process(*tracked_, installation_.paths(), installation_.release(),
                                            installation_.files(), true, std::move(options), clock);
    const auto game = tracked_->pid();
    ASSERT_TRUE(game.has_value());
    games_.push_back(*game);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "game.launch.marker");

    // Recorded before its start was confirmed, and still after the confirmation failed: the game runs on.
    ASSERT_TRUE(while_confirming.has_value() && while_confirming->ok());
    EXPECT_TRUE(while_confirming->value());
    // The record is JSON whose first member is the game's pid.
    EXPECT_TRUE(zorvek::testing::read_file(record).starts_with(R"({"pid":)" + std::to_string(*game) + ","));
    EXPECT_TRUE(recorded_game_is_running(installation_.paths()).value());

    // Ended, even before this launcher collects it, the game no longer counts, and its record goes.
    ::kill(*game, SIGTERM);
    test_game::wait_until_ended(*game);
    // The running check on the ended game returns false, and after it no record file remains.
    EXPECT_FALSE(recorded_game_is_running(installation_.paths()).value());
    EXPECT_FALSE(fs::exists(record));
}

// A game started by an earlier launcher process, which closed as it does on play, runs on: the launcher
// started after it (a new tracked game, the record on disk) neither starts a second copy nor lets one
// replace the record. Here the second copy would quit at once, as a game does that finds itself running.
TEST_F(GameLaunch, GameAnEarlierLauncherStartedRefusesTheLaunchAndKeepsItsRecordUntilItEnds) {
    const auto first = launch(online_options(), true);
    ASSERT_TRUE(first.ok()) << first.error().diagnostic_message;
    const auto first_game = static_cast<pid_t>(first->process_id);
    const fs::path record = game_process_record_path(installation_.paths());
    const std::string first_record = zorvek::testing::read_file(record);
    ASSERT_TRUE(first_record.starts_with(R"({"pid":)" + std::to_string(first_game) + ","));

    // A fresh TrackedGame holds no process, so any refusal has to come from the record on disk, as
    // it would in a newly started launcher.
    TrackedGame later;
    // Exit code 1 makes any second copy that was wrongly started end at once.
    environment_.set("ZORVEK_TEST_GAME_EXIT_CODE", "1");
    const auto second_launch = [&] {
        LaunchOptions options = online_options();
        options.marker_file = installation_.scratch("second-started.txt");
        options.dummy_run_for_ms = 0;
        RecordingClock clock;
        return launch_game_process(later, installation_.paths(), installation_.release(), installation_.files(), true,
                                   std::move(options), clock);
    };
    const auto refused = second_launch();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().user_message, "The game is already running.");
    EXPECT_EQ(refused.error().diagnostic_message, "recorded game process is still active");
    EXPECT_EQ(refused.error().operation, "game.launch.running");
    EXPECT_TRUE(refused.error().retryable);
    EXPECT_FALSE(later.pid().has_value());
    // No second marker, no context file, and only the first game as a child: nothing was started,
    // and the record is byte-for-byte unchanged.
    EXPECT_FALSE(fs::exists(installation_.scratch("second-started.txt")));
    EXPECT_TRUE(context_files().empty());
    const auto children = test_game::child_processes();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].first, first_game);
    EXPECT_EQ(zorvek::testing::read_file(record), first_record);

    // Once that game has ended its record blocks nothing: the next launch starts the game and records it.
    environment_.set("ZORVEK_TEST_GAME_EXIT_CODE", "0");
    ::kill(first_game, SIGTERM);
    test_game::wait_until_ended(first_game);
    LaunchOptions options = online_options();
    RecordingClock clock;
    clock.on_sleep([&](std::size_t n) {
        if (n == 1) {
            test_game::wait_for_file(marker_);
        }
    });
    // The first game created marker_ earlier; removing it keeps the confirmation from accepting
    // that stale file.
    fs::remove(marker_);
    const auto next = launch_game_process(later, installation_.paths(), installation_.release(), installation_.files(),
                                          true, std::move(options), clock);
    ASSERT_TRUE(next.ok()) << next.error().diagnostic_message;
    // This game was started outside the fixture's launch helper, so its pid is added for TearDown
    // by hand.
    games_.push_back(static_cast<pid_t>(next->process_id));
    EXPECT_EQ(later.pid(), static_cast<pid_t>(next->process_id));
    EXPECT_TRUE(zorvek::testing::read_file(record).starts_with(R"({"pid":)" + std::to_string(next->process_id) + ","));
}

// A record that cannot be read says nothing of the game it names: the launch is refused as when this
// launcher's own game cannot be asked, before anything is written or started.
TEST_F(GameLaunch, RecordThatCannotBeReadRefusesTheLaunch) {
    const fs::path record = game_process_record_path(installation_.paths());
    // The record is made unreadable right after it is written, so its content is never used.
    zorvek::testing::write_file(record, R"({"pid":1,"start_time_ticks":1,"boot_id":"b"})");
    fs::permissions(record, fs::perms::none);
    const zorvek::testing::EnforcedFilePermissions enforced;
    const auto refused = launch(online_options());
    ASSERT_FALSE(refused.ok());
    // The same user message and operation that TrackedGame::is_running uses when a status check
    // fails.
    EXPECT_EQ(refused.error().user_message, "Game process status could not be checked.");
    EXPECT_EQ(refused.error().operation, "game.launch.status");
    EXPECT_FALSE(tracked_->pid().has_value());
    // Nothing was spawned, written or tracked: there is no child, no context file and no marker.
    EXPECT_TRUE(test_game::child_processes().empty());
    EXPECT_TRUE(context_files().empty());
    EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(GameLaunch, RecordThatCannotBeWrittenDoesNotFailTheLaunch) {
    // A folder where the record goes: it cannot be replaced by the record's file.
    const fs::path record = game_process_record_path(installation_.paths());
    // A non-empty folder sits at the record path, so the record's file cannot be put in its place.
    fs::create_directories(record / "in-the-way");
    const auto result = launch(online_options());
    // The launch still succeeds and tracks the game, and the folder is left untouched.
    ASSERT_TRUE(result.ok()) << result.error().diagnostic_message;
    EXPECT_EQ(tracked_->pid(), static_cast<pid_t>(result->process_id));
    EXPECT_TRUE(fs::is_directory(record / "in-the-way"));
}

}  // namespace
}  // namespace zorvek::launch
