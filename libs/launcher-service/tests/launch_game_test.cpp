/*
 * Exercises launch_game on LauncherService over a test game installation: refusals before the
 * launch, a missing release, settings that fail validation, a successful launch whose process the
 * service keeps tracking, and a failed launch whose game keeps running. The fixture points the
 * test game's report file at a scratch path through an environment variable, creates the service
 * lazily over the installation's root, and collects the pid of every tracked game after each
 * launch. States are set directly through the service's state machine with move_to. TearDown ends
 * the collected games before the service is reset, then expects no child process left.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include "service_test_support.hpp"
#include "zorvek/service/launcher_service.hpp"
#include "zorvek/test_game/test_game_fixture.hpp"
#include "zorvek/update/record_json.hpp"

namespace zorvek::service {
namespace {

namespace fs = std::filesystem;
using test::info;
using test::log_lines;
using test::LogLine;

// An error stored before a refusal; tests compare last_error with it to show a refusal leaves it
// as it was.
const core::LauncherErrorDto kEarlierError{"INTERNAL", "Falha interna do launcher.", "earlier", "earlier.op", false};

// Applies one event to the service's state machine; events that must carry an error get a
// placeholder Internal error, the others none. A refused transition is a fatal failure that
// returns from move_to only, so the caller keeps running.
void move_to(LauncherService& service, core::LauncherEventKind kind) {
    const auto event = core::launcher_event_carries_error(kind)
                           ? core::LauncherEvent::with_error(kind, core::new_launcher_error(core::ErrorKind::Internal,
                                                                                            "x", "x", false, "x"))
                           : core::LauncherEvent::of(kind);
    ASSERT_TRUE(service.update_service().state_machine().transition(event).ok());
}

class LaunchGameTest : public ::testing::Test {
protected:
    // Any report the test game writes lands in the installation's scratch folder; the refusals
    // test checks that file never appears.
    LaunchGameTest() { environment_.set("ZORVEK_TEST_GAME_REPORT", installation_.scratch("report.json").string()); }

    // Games end first, while the service that tracks them still exists; only then is the service
    // reset and the absence of children checked.
    void TearDown() override {
        test_game::end_games(games_);
        service_.reset();
        test_game::expect_no_children_left();
    }

    fs::path root() const { return installation_.paths().root; }

    // Created on first use over the installation's root, so a test's first call to service()
    // decides when the service starts.
    LauncherService& service() {
        if (!service_) {
            service_.emplace(test::create_service(root()));
        }
        return *service_;
    }

    // The test game recorded as the installed release.
    void install() {
        const core::LauncherDatabase database = service().update_service().database();
        // The ASSERTs return from install only; the caller goes on after a failure here.
        ASSERT_TRUE(database.upsert_installed_release(installation_.release()).ok());
        const auto files = installation_.files();
        ASSERT_TRUE(database.replace_installed_files(files).ok());
    }

    void get_ready() {
        // Idle to Checking, then Checking to Ready, without any update server.
        move_to(service(), core::LauncherEventKind::CheckStarted);
        move_to(service(), core::LauncherEventKind::NoUpdateFound);
    }

    void install_and_get_ready() {
        install();
        get_ready();
    }

    // An online launch with the test game's sample context and the marker file the game is
    // expected to create once started.
    launch::LaunchOptions online_options(fs::path marker) const {
        launch::LaunchOptions options;
        options.offline = false;
        options.launch_context = test_game::sample_context();
        options.marker_file = std::move(marker);
        return options;
    }

    core::CoreResult<launch::LaunchResultDto> launch(launch::LaunchOptions options,
                                                     const test_game::RecordingClock& clock) {
        // The pid is collected after every call, success or not, because a failed launch can leave
        // its game running.
        auto result = service().launch_game(std::move(options), clock);
        if (const auto pid = service().tracked_game().pid()) {
            games_.push_back(*pid);
        }
        return result;
    }

    core::CoreResult<launch::LaunchResultDto> launch(launch::LaunchOptions options) {
        return launch(std::move(options), test_game::RecordingClock());
    }

    std::string status_json() {
        const auto status = service().status_snapshot();
        EXPECT_TRUE(status.ok());
        // The status snapshot rendered as compact JSON, the form compared by the launch test.
        return update::record_json_text(status.value(), json::Layout::Compact, update::write_launcher_status);
    }

    fs::path marker() const { return installation_.scratch("started.txt"); }

    // Declaration order matters: installation_ exists before environment_ is set in the
    // constructor body, and members are destroyed in reverse, games_ and service_ before the
    // installation.
    test_game::GameInstallation installation_;
    test_game::ScopedEnvironment environment_;
    std::optional<LauncherService> service_;
    std::vector<pid_t> games_;
};

TEST_F(LaunchGameTest, RefusalsBeforeTheLaunchWriteNoErrorLineAndKeepTheLastError) {
    install();
    service().last_error() = kEarlierError;
    // The service starts in Idle, where a launch is refused before the release is read.
    const auto idle = launch(online_options(marker()));
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error().diagnostic_message, "current state is Idle");
    EXPECT_EQ(service().last_error(), kEarlierError);
    get_ready();

    // A launch while one runs, in a state that would allow it.
    service().set_launch_in_progress(true);
    const auto busy = launch(online_options(marker()));
    service().set_launch_in_progress(false);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().kind, core::ErrorKind::GameLaunchReservedForFuture);
    EXPECT_EQ(busy.error().user_message, "Game launch is already in progress.");
    EXPECT_EQ(busy.error().diagnostic_message, "duplicate launch request rejected");
    EXPECT_EQ(busy.error().operation, "game.launch");
    EXPECT_TRUE(busy.error().retryable);
    EXPECT_EQ(service().last_error(), kEarlierError);

    // Every state but ready and offline-ready, reached in turn from ready.
    struct Step {
        core::LauncherEventKind event;
        std::string_view state_name;
    };
    // Each event is applied to the state the previous one left: Ready to Checking, to
    // UpdateRequired, to Failed (whose event carries move_to's placeholder error), then to
    // Blocked.
    const Step steps[] = {
        {core::LauncherEventKind::CheckStarted, "Checking"},
        {core::LauncherEventKind::UpdateFound, "UpdateRequired"},
        {core::LauncherEventKind::FatalError, "Failed"},
        {core::LauncherEventKind::Blocked, "Blocked"},
    };
    for (const Step& step : steps) {
        move_to(service(), step.event);
        const auto refused = launch(online_options(marker()));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, core::ErrorKind::GameLaunchReservedForFuture);
        EXPECT_EQ(refused.error().user_message, "The game is not ready to launch.");
        EXPECT_EQ(refused.error().diagnostic_message, "current state is " + std::string(step.state_name));
        EXPECT_EQ(refused.error().operation, "game.launch.state");
        EXPECT_TRUE(refused.error().retryable);
        EXPECT_EQ(service().last_error(), kEarlierError);
    }

    // Six refusals, idle plus busy plus four states, each wrote only its info line and no error
    // line.
    EXPECT_EQ(log_lines(root()), std::vector<LogLine>(6, info("launch_game", "game launch requested")));
    EXPECT_FALSE(fs::exists(installation_.contexts()));
    // No context file and no report: the game was never started.
    EXPECT_FALSE(fs::exists(installation_.scratch("report.json")));
}

TEST_F(LaunchGameTest, MissingReleaseIsRefusedAfterItsReadClearedTheLastError) {
    // No install(): the state is Ready but no installed release row exists.
    get_ready();
    service().last_error() = kEarlierError;

    const auto refused = launch(online_options(marker()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().user_message, "The installed game release could not be found.");
    EXPECT_EQ(refused.error().diagnostic_message, "installed_release row is missing");
    EXPECT_EQ(refused.error().operation, "game.launch.release");
    EXPECT_TRUE(refused.error().retryable);
    // The release read runs after the state checks and clears the stored error; its own refusal is
    // not recorded.
    EXPECT_FALSE(service().last_error().has_value());
    EXPECT_EQ(log_lines(root()), std::vector<LogLine>{info("launch_game", "game launch requested")});
}

TEST_F(LaunchGameTest, SettingsThatCannotBeLoadedAreRecorded) {
    install_and_get_ready();
    // Writes a stored setting that validation rejects, so loading the settings fails during the
    // launch.
    test::exec_sql(installation_.paths().database_path,
                   "INSERT INTO launcher_settings (key, value_json, updated_at_utc) "
                   "VALUES ('max_parallel_downloads', '99', '2026-01-01T00:00:00Z')");
    const auto refused = launch(online_options(marker()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().operation, "settings.validate");
    ASSERT_TRUE(service().last_error().has_value());
    EXPECT_EQ(service().last_error()->operation, "settings.validate");
    // Unlike the refusals before the launch, this failure writes an error line to the log.
    EXPECT_EQ(log_lines(root()).back().severity, "error");
    EXPECT_FALSE(fs::exists(installation_.contexts()));
}

TEST_F(LaunchGameTest, LaunchShowsLaunchingThenLeavesTheStateAndTracksTheGameForTheEngine) {
    install_and_get_ready();
    service().last_error() = kEarlierError;
    std::optional<std::string> status_while_launching;
    std::optional<core::CoreResult<launch::LaunchResultDto>> second_launch;
    test_game::RecordingClock clock;
    // Runs inside the launch while it waits on the clock: at the sleep numbered 1 it waits until
    // the game has written its marker, then takes a status snapshot and tries a second launch.
    clock.on_sleep([&](std::size_t n) {
        if (n == 1) {
            test_game::wait_for_file(marker());
            status_while_launching = status_json();
            second_launch = service().launch_game(online_options(marker()));
        }
    });

    const auto launched = launch(online_options(marker()), clock);
    ASSERT_TRUE(launched.ok()) << launched.error().diagnostic_message;
    EXPECT_TRUE(launched->started);
    EXPECT_TRUE(launched->should_close_launcher);
    EXPECT_EQ(launched->marker_file, marker().string());
    // The successful launch cleared the stored error.
    EXPECT_FALSE(service().last_error().has_value());
    EXPECT_FALSE(service().launch_in_progress());

    ASSERT_TRUE(status_while_launching.has_value());
    EXPECT_EQ(*status_while_launching,
              R"({"state":"launching","playEnabled":false,"installedVersion":"1.2.3","targetVersion":null,)"
              R"("updateRequired":false,"operationId":null,"statusText":"Abrindo Zorvek Online...",)"
              R"("lastError":null,"progress":null})");
    // The second launch, made while the first was in progress, was refused as a duplicate under
    // game.launch.
    ASSERT_TRUE(second_launch.has_value());
    ASSERT_FALSE(second_launch->ok());
    EXPECT_EQ(second_launch->error().operation, "game.launch");
    // After the launch the state is Ready again, with play enabled.
    EXPECT_EQ(service().update_service().state_machine().state(), core::LauncherState::Ready);
    EXPECT_TRUE(status_json().starts_with(R"({"state":"ready","playEnabled":true,)"));

    // The engine asks the launched game before it touches game files.
    const auto preflight = [&] { return service().update_service().game_activity_preflight("apply.preflight"); };
    const auto refused = preflight();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().user_message, "The game must be closed before updating.");
    EXPECT_EQ(refused.error().operation, "apply.preflight");

    // The pid comes from the launch result; after SIGTERM and the wait, the preflight passes and
    // the service no longer tracks a pid.
    const auto game = static_cast<pid_t>(launched->process_id);
    ::kill(game, SIGTERM);
    test_game::wait_until_ended(game);
    EXPECT_TRUE(preflight().ok());
    EXPECT_FALSE(service().tracked_game().pid().has_value());
    EXPECT_TRUE(test_game::child_processes().empty());

    // The setting is read at each launch.
    core::LauncherSettings settings = service().get_settings().value();
    settings.close_launcher_on_play = false;
    ASSERT_TRUE(service().save_settings(settings).ok());
    const auto again = launch(online_options(marker()));
    ASSERT_TRUE(again.ok()) << again.error().diagnostic_message;
    // The saved setting applies to this launch without restarting the service.
    EXPECT_FALSE(again->should_close_launcher);
}

TEST_F(LaunchGameTest, FailedLaunchIsRecordedAndItsStillRunningGameBlocksTheNext) {
    install_and_get_ready();
    // The folder does not exist, so the game cannot create its marker there and the launch fails
    // waiting for it.
    const fs::path unreachable = installation_.scratch("no-such-folder") / "started.txt";

    const auto failed = launch(online_options(unreachable));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "game.launch.marker");
    ASSERT_TRUE(service().last_error().has_value());
    // The stored error is the returned failure turned into its DTO.
    EXPECT_EQ(*service().last_error(), core::to_error_dto(failed.error()));
    EXPECT_FALSE(service().launch_in_progress());
    // The error line carries the operation, the kind's code and the diagnostic, with the two
    // optional fields empty.
    const LogLine error_line{"error", "game.launch.marker", std::nullopt, "GAME_LAUNCH_RESERVED_FOR_FUTURE",
                             std::nullopt, "marker file was not created at " + unreachable.string()};
    EXPECT_EQ(log_lines(root()), (std::vector<LogLine>{info("launch_game", "game launch requested"), error_line}));

    // The game started by the failed launch still runs, so an update preflight is refused.
    EXPECT_FALSE(service().update_service().game_activity_preflight("download.preflight").ok());
    const auto refused = launch(online_options(marker()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().user_message, "The game is already running.");
    // The running-game refusal, unlike those before the launch, is recorded as the last error.
    EXPECT_EQ(service().last_error()->operation, "game.launch.running");
}

}  // namespace
}  // namespace zorvek::service
