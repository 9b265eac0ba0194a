// The game launch commands through the dispatcher: the launch options of the environment, offline
// launches of the test game installed from a signed release, the event and the exit request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_test_support.hpp"
#include "zorvek/backend/backend_operations.hpp"
#include "zorvek/common/file_read.hpp"
#include "zorvek/dev_backend/dev_backend_server.hpp"
#include "zorvek/shell/launch_options.hpp"
#include "zorvek/test_game/test_game_fixture.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::shell {
namespace {

namespace fs = std::filesystem;
using dev_backend::Fault;
using test::at;
using test::event_names;
using test::LauncherUnderTest;
using test::ok_value;

TEST(LaunchOptions, NumbersFollowTheUnsignedDecimalRule) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"1500", 1500},
        {"+1500", 1500},
        {" \t1500\u3000", 1500},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"1 500", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"\xff", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_u64_text(c.text), c.value) << c.text.value_or("(unset)");
    }
}

TEST(LaunchOptions, TheMarkerSwitchDecidesWhetherTheTestOptionsAreRead) {
    const fs::path logs = "/runtime/launcher/logs";
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<fs::path> marker;
        std::optional<std::uint64_t> run_for_ms;
        std::uint64_t confirmation_ms;
    };
    const std::map<std::string, std::string> test_options = {
        {"ZORVEK_LAUNCHER_DEV_MARKER_FILE", "/tmp/marker"}, {"ZORVEK_LAUNCHER_DUMMY_RUN_FOR_MS", "2000"}};
    auto with = [&](std::map<std::string, std::string> variables) {
        variables.insert(test_options.begin(), test_options.end());
        return variables;
    };
    const Case cases[] = {
        {with({}), std::nullopt, std::nullopt, 750},
        {with({{"ZORVEK_LAUNCHER_DEV_PLAY_MARKER", " FALSE "}}), std::nullopt, std::nullopt, 750},
        {with({{"ZORVEK_LAUNCHER_DEV_PLAY_MARKER", "no"}}), fs::path("/tmp/marker"), 2000, 750},
        {{{"ZORVEK_LAUNCHER_DEV_PLAY_MARKER", "1"}}, logs / "dummy-game-started.txt", std::nullopt, 750},
        {{{"ZORVEK_LAUNCHER_DEV_PLAY_MARKER", "1"}, {"ZORVEK_LAUNCHER_DEV_MARKER_FILE", ""}}, fs::path(), std::nullopt, 750},
        {{{"ZORVEK_LAUNCHER_STARTUP_CONFIRMATION_MS", "+0"}}, std::nullopt, std::nullopt, 0},
        {{{"ZORVEK_LAUNCHER_STARTUP_CONFIRMATION_MS", "1 500"}}, std::nullopt, std::nullopt, 750},
    };
    for (const Case& c : cases) {
        const auto options = load_launch_options(logs, [&c](const char* name) -> std::optional<std::string> {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
        EXPECT_EQ(options.marker_file, c.marker);
        EXPECT_EQ(options.dummy_run_for_ms, c.run_for_ms);
        EXPECT_EQ(options.startup_confirmation_ms, c.confirmation_ms);
        EXPECT_TRUE(options.offline);
        EXPECT_FALSE(options.launch_context.has_value());
        EXPECT_TRUE(options.remove_launch_context_after_start);
    }
}

// A launcher ready to play: the test game published as a signed release, installed, and checked.
class LaunchCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("ZORVEK_TEST_GAME_REPORT", (launcher_.folder() / "report.json").string());
        environment_.set("ZORVEK_LAUNCHER_DEV_PLAY_MARKER", "1");
        environment_.set("ZORVEK_LAUNCHER_DEV_MARKER_FILE", marker().string());
        environment_.set("ZORVEK_LAUNCHER_STARTUP_CONFIRMATION_MS", "300");
        launcher_.use_update_server();
        auto game = read_whole_file(ZORVEK_TEST_GAME);
        ASSERT_TRUE(game.ok());
        // The publisher marks a file executable when its source is: made so before it is written.
        const fs::path source = launcher_.folder() / "update-server" / "source-1.0.0" / "bin" / "zorvek-game";
        fs::create_directories(source.parent_path());
        zorvek::testing::write_file(source, "");
        fs::permissions(source, fs::perms(0755));
        launcher_.repository().publish(
            "1.0.0", {{"bin/zorvek-game", std::string(game.value().begin(), game.value().end())},
                      {"data/pack.bin", "pack"}});
        const auto installed =
            launcher_.state().with_service([&](service::LauncherService& service) -> core::CoreResult<void> {
                service::test::install_published(launcher_.repository(), "1.0.0",
                                                 service.update_service().runtime_paths(),
                                                 service.update_service().database());
                return {};
            });
        ASSERT_TRUE(installed.ok());
        fs::permissions(launcher_.game_dir() / "bin" / "zorvek-game", fs::perms(0755));
        ASSERT_TRUE(at(at(ok_value(launcher_.request("check_for_updates")), "status"), "playEnabled").boolean);
        launcher_.take_events();
    }

    void TearDown() override {
        test_game::end_games(games_);
        for (const pid_t pid : games_) {
            test_game::wait_until_ended(pid);
        }
    }

    fs::path marker() const { return launcher_.folder() / "marker"; }

    // Launches through the dispatcher; a started game is ended when the test ends.
    std::string launch(std::string_view command, std::string_view args = "{}") {
        const std::string answer = launcher_.request(command, args);
        if (answer.rfind("ok ", 0) == 0) {
            games_.push_back(static_cast<pid_t>(std::stol(at(test::parse(answer.substr(3)), "processId").text)));
        }
        return answer;
    }

    void end_started_games() {
        TearDown();
        games_.clear();
    }

    LauncherUnderTest launcher_;
    test_game::ScopedEnvironment environment_;
    std::vector<pid_t> games_;
};

TEST_F(LaunchCommandsTest, AnOfflineLaunchStartsTheGameWithoutATicketAndAnnouncesIt) {
    // The server and channel of an offline launch are ignored.
    const std::string answer =
        launch("launch_game_with_mode", R"({"playMode":"offline_ready","serverId":"s1","channelId":"c1"})");
    const json::Value result = ok_value(answer);
    EXPECT_TRUE(at(result, "started").boolean);
    EXPECT_EQ(at(result, "markerFile").text, marker().string());
    EXPECT_EQ(at(result, "launchContextPath").kind, json::Kind::Null);
    EXPECT_FALSE(at(result, "shouldCloseLauncher").boolean);
    EXPECT_TRUE(fs::exists(marker()));

    const auto events = launcher_.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (test::Emitted{"launcher://game-launch-started", answer.substr(3)}));
    EXPECT_TRUE(launcher_.app().exits().empty());

    const json::Value report = test_game::read_start_report(launcher_.folder() / "report.json");
    const auto arguments = test_game::texts(test_game::member(report, "arguments"));
    EXPECT_EQ(std::find(arguments.begin(), arguments.end(), "--zorvek-launch-context"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--game-version"), arguments.end());
    EXPECT_FALSE(launcher_.state().operation_in_progress().load());
}

TEST_F(LaunchCommandsTest, WithCloseOnPlayTheLaunchAsksTheProgramToEndAfterAnnouncingIt) {
    launcher_.save_settings(true);

    const std::string answer = launch("launch_game");
    EXPECT_TRUE(at(ok_value(answer), "shouldCloseLauncher").boolean);
    EXPECT_EQ(event_names(launcher_.take_events()), std::vector<std::string>{"launcher://game-launch-started"});
    EXPECT_EQ(launcher_.app().exits(), std::vector<int>{0});
}

TEST_F(LaunchCommandsTest, ALaunchThatFailsIsAnOperationFailureAndLeavesTheLauncherFree) {
    fs::remove(launcher_.game_dir() / "bin" / "zorvek-game");
    const std::string answer = launch("launch_game");
    EXPECT_EQ(answer, "err GAME_LAUNCH_RESERVED_FOR_FUTURE: Nao foi possivel abrir o jogo.");
    const auto events = launcher_.take_events();
    ASSERT_EQ(event_names(events), std::vector<std::string>{"launcher://operation-failed"});
    EXPECT_EQ(at(test::parse(events[0].payload), "code").text, "GAME_LAUNCH_RESERVED_FOR_FUTURE");
    EXPECT_FALSE(launcher_.state().operation_in_progress().load());
    EXPECT_TRUE(launcher_.app().exits().empty());
}

TEST_F(LaunchCommandsTest, AnOnlineLaunchWithoutServerOrChannelIsRefusedBeforeAnythingElse) {
    EXPECT_EQ(launch("launch_game_with_mode", R"({"playMode":"online"})"),
              "err Selecione um servidor antes de jogar online.");
    EXPECT_EQ(launch("launch_game_with_mode", R"({"playMode":"online","serverId":"s1","channelId":null})"),
              "err Selecione um canal antes de jogar online.");
    EXPECT_TRUE(launcher_.take_events().empty());
    EXPECT_FALSE(launcher_.state().operation_in_progress().load());
    EXPECT_FALSE(fs::exists(marker()));
}

// An online launch: the player signed in at the development backend, a fresh ticket for the chosen
// server and channel, and its launch-context file handed to the game and gone once the start is
// confirmed.
class OnlineLaunchTest : public LaunchCommandsTest {
protected:
    void SetUp() override {
        LaunchCommandsTest::SetUp();
        environment_.set("ZORVEK_LAUNCHER_DEV_CORE_API", "1");
        environment_.set("ZORVEK_CORE_BASE_URL", backend_.base_url());
    }

    void sign_in() {
        const std::string answer =
            launcher_.request("login_account", R"({"loginId":"demo_player","password":"zorvek-demo-2024"})");
        ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        backend_.clear();
    }

    // Every file the launcher keeps under its runtime root, as one text.
    std::string runtime_files() const {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(launcher_.runtime_root())) {
            if (entry.is_regular_file()) {
                auto bytes = read_whole_file(entry.path());
                if (bytes.ok()) {
                    all.append(bytes.value().begin(), bytes.value().end());
                }
            }
        }
        return all;
    }

    dev_backend::DevBackendServer backend_;
};

TEST_F(OnlineLaunchTest, SignedInTheGameGetsAFreshTicketInItsLaunchContext) {
    sign_in();
    const std::string args = R"({"playMode":"online","serverId":"aurora","channelId":"ch-2"})";
    const std::string answer = launch("launch_game_with_mode", args);
    const json::Value result = ok_value(answer);
    EXPECT_TRUE(at(result, "started").boolean);
    EXPECT_EQ(at(result, "launchContextPath").kind, json::Kind::Null);
    const auto events = launcher_.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (test::Emitted{"launcher://game-launch-started", answer.substr(3)}));

    const auto requests = backend_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /api/v1/game-tickets");
    const std::string access_token = requests[0].header("authorization").value_or("").substr(7);
    ASSERT_FALSE(access_token.empty());

    // The game read the ticket from its context file, which is gone now.
    const json::Value report = test_game::read_start_report(launcher_.folder() / "report.json");
    const auto arguments = test_game::texts(test_game::member(report, "arguments"));
    const auto flag = std::find(arguments.begin(), arguments.end(), "--zorvek-launch-context");
    ASSERT_NE(flag, arguments.end());
    ASSERT_NE(flag + 1, arguments.end());
    EXPECT_FALSE(fs::exists(*(flag + 1)));
    const json::Value context =
        test::parse(test_game::member(test_game::member(report, "launch_context"), "bytes").text);
    EXPECT_EQ(at(context, "host").text, "127.0.0.1");
    EXPECT_EQ(at(context, "udpPort").text, "7102");
    EXPECT_EQ(at(context, "accountLoginId").text, "demo_player");
    const std::string secret = at(context, "ticketSecret").text;
    ASSERT_GE(secret.size(), 16u);

    // The secret went to the game only: not to the page, and neither it nor the access token to any file
    // of the launcher (its log and database included).
    EXPECT_EQ(answer.find(secret), std::string::npos);
    EXPECT_EQ(events[0].payload.find(secret), std::string::npos);
    const std::string files = runtime_files();
    EXPECT_EQ(files.find(secret), std::string::npos);
    EXPECT_EQ(files.find(access_token), std::string::npos);

    // Every online launch takes a ticket of its own.
    end_started_games();
    backend_.clear();
    // The second game writes a report of its own; without this the first one's could be read again. Its
    // marker too: the first one's would confirm the second start at once, and the launcher would delete the
    // context file before a game slow to start (on a loaded machine) had read it.
    fs::remove(launcher_.folder() / "report.json");
    fs::remove(marker());
    ASSERT_EQ(launch("launch_game_with_mode", args).rfind("ok ", 0), 0u);
    EXPECT_EQ(backend_.requests().size(), 1u);
    const json::Value second = test::parse(
        test_game::member(test_game::member(test_game::read_start_report(launcher_.folder() / "report.json"),
                                            "launch_context"),
                          "bytes")
            .text);
    EXPECT_NE(at(second, "ticketId").text, at(context, "ticketId").text);
}

TEST_F(OnlineLaunchTest, WithoutASessionOrATicketTheGameDoesNotStart) {
    const std::string online = R"({"playMode":"online","serverId":"aurora","channelId":"ch-1"})";
    EXPECT_EQ(launch("launch_game_with_mode", online),
              "err UPDATE_SERVER_UNAVAILABLE: Servidor local de atualizacao indisponivel.");
    auto events = launcher_.take_events();
    ASSERT_EQ(event_names(events), std::vector<std::string>{"launcher://operation-failed"});
    const json::Value failure = test::parse(events[0].payload);
    EXPECT_EQ(at(failure, "diagnosticMessage").text, "online play requested without authenticated session");
    EXPECT_EQ(at(failure, "operation").text, "core.auth.session");
    EXPECT_TRUE(backend_.requests().empty());

    sign_in();
    struct Case {
        const char* args;
        const char* answer;
        std::size_t requests;
    };
    const Case cases[] = {
        // Present but empty: the client refuses it before asking the backend.
        {R"({"playMode":"online","serverId":"","channelId":"ch-1"})", "err CONFIGURATION: Configuração local inválida.",
         0},
        // Refused by the backend, in its own words.
        {R"({"playMode":"online","serverId":"nowhere","channelId":"ch-1"})",
         "err UPDATE_SERVER_UNAVAILABLE: API do jogo retornou um erro.", 1},
    };
    // The answer and the page's failure event say the same: the code, then the same words.
    auto expect_event_says = [this](const std::string& answer, const std::string& args) {
        const auto failed = launcher_.take_events();
        ASSERT_EQ(event_names(failed), std::vector<std::string>{"launcher://operation-failed"}) << args;
        const json::Value record = test::parse(failed[0].payload);
        EXPECT_EQ(answer, "err " + at(record, "code").text + ": " + at(record, "message").text) << args;
    };
    for (const Case& c : cases) {
        const std::string answer = launch("launch_game_with_mode", c.args);
        EXPECT_EQ(answer, c.answer) << c.args;
        expect_event_says(answer, c.args);
        EXPECT_EQ(backend_.requests().size(), c.requests) << c.args;
        backend_.clear();
    }
    // The backend out of reach.
    environment_.set("ZORVEK_CORE_BASE_URL",
                     "http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()));
    const std::string unreachable = launch("launch_game_with_mode", online);
    EXPECT_EQ(unreachable, "err UPDATE_SERVER_UNAVAILABLE: API do jogo indisponivel.");
    expect_event_says(unreachable, online);

    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(launcher_.state().operation_in_progress().load());
    // A failure before the launch leaves the service's last error as it was.
    EXPECT_EQ(at(ok_value(launcher_.request("get_launcher_status")), "lastError").kind, json::Kind::Null);
}

// The backend no longer takes the session's access token: the launch renews the session once with its
// refresh token, as refresh_auth_session does, and asks for the ticket once more. What the renewal
// leaves in the session slot is what the player sees next. Each case has a backend of its own, most of
// them issuing access tokens for one second.
TEST_F(OnlineLaunchTest, AnExpiredAccessTokenIsRenewedOnceBeforeTheLaunchGivesUp) {
    const std::string args = R"({"playMode":"online","serverId":"aurora","channelId":"ch-2"})";
    const std::string ticket = "POST /api/v1/game-tickets";
    const std::string refresh = "POST /api/v1/auth/refresh";
    const std::vector<std::string> short_access = {"--access-ttl", "1"};
    const auto expire = [](dev_backend::DevBackendServer&, const backend::AuthTokenResponse&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    };
    const Fault refused_ticket{.method = "POST",
                               .path = "/api/v1/game-tickets",
                               .status = 401,
                               .body = R"({"code":"invalid_access_token","title":"Access token is not valid."})"};
    enum class Slot { Renewed, Kept, Emptied };
    struct Case {
        const char* name;
        std::vector<std::string> backend_options;
        // Runs after the sign-in, with the backend and the session the sign-in stored.
        std::function<void(dev_backend::DevBackendServer&, const backend::AuthTokenResponse&)> prepare;
        // Empty: the game starts.
        std::string answer;
        std::vector<std::string> requests;
        Slot slot;
    };
    const std::string expired = "err UPDATE_SERVER_UNAVAILABLE: Sessão expirada. Entre novamente.";
    const Case cases[] = {
        {"access token expired", short_access, expire, "", {ticket, refresh, ticket}, Slot::Renewed},
        {"refresh token expired too", {"--access-ttl", "1", "--refresh-ttl", "1"}, expire, expired, {ticket, refresh},
         Slot::Emptied},
        // Someone else used the refresh token first, which also ended its access token.
        {"refresh token used elsewhere", short_access,
         [](dev_backend::DevBackendServer& backend, const backend::AuthTokenResponse& session) {
             auto client = backend::build_core_api_client(backend.base_url(), 10, false);
             ASSERT_TRUE(client.ok());
             ASSERT_TRUE(backend::request_token_refresh(client.value(), session.refresh_token).ok());
         },
         expired, {ticket, refresh}, Slot::Emptied},
        // The renewed session's token is refused too: no second renewal.
        {"renewed token refused as well", short_access,
         [&refused_ticket](dev_backend::DevBackendServer& backend, const backend::AuthTokenResponse&) {
             Fault twice = refused_ticket;
             twice.times = 2;
             backend.add_fault(twice);
         },
         "err UPDATE_SERVER_UNAVAILABLE: API do jogo retornou um erro.", {ticket, refresh, ticket}, Slot::Renewed},
        // The renewal gets no answer: that says nothing about the refresh token, so the session stays.
        {"renewal unanswered", short_access,
         [&refused_ticket](dev_backend::DevBackendServer& backend, const backend::AuthTokenResponse&) {
             Fault once = refused_ticket;
             once.times = 1;
             backend.add_fault(once);
             backend.add_fault({.method = "POST", .path = "/api/v1/auth/refresh", .action = "close", .times = 1});
         },
         "err UPDATE_SERVER_UNAVAILABLE: API do jogo indisponivel.", {ticket, refresh}, Slot::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev_backend::DevBackendServer backend(c.backend_options);
        environment_.set("ZORVEK_CORE_BASE_URL", backend.base_url());
        const std::string signed_in =
            launcher_.request("login_account", R"({"loginId":"demo_player","password":"zorvek-demo-2024"})");
        ASSERT_EQ(signed_in.rfind("ok ", 0), 0u) << signed_in;
        const auto stored = read_session(launcher_.state().session_slot());
        ASSERT_TRUE(stored.ok() && stored.value().has_value());
        const backend::AuthTokenResponse before = *stored.value();
        c.prepare(backend, before);
        backend.clear_log();
        launcher_.take_events();

        const std::string answer = launch("launch_game_with_mode", args);
        const auto events = launcher_.take_events();
        ASSERT_EQ(events.size(), 1u);
        if (c.answer.empty()) {
            ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
            const json::Value result = ok_value(answer);
            EXPECT_TRUE(at(result, "started").boolean);
            EXPECT_EQ(events[0], (test::Emitted{"launcher://game-launch-started", answer.substr(3)}));
            // The game got the one ticket the backend issued, for the signed-in account.
            const json::Value context = test::parse(
                test_game::member(test_game::member(test_game::read_start_report(launcher_.folder() / "report.json"),
                                                    "launch_context"),
                                  "bytes")
                    .text);
            EXPECT_EQ(at(context, "accountLoginId").text, "demo_player");
            EXPECT_FALSE(at(context, "ticketId").text.empty());
        } else {
            // The answer and the page's failure event say the same, in the backend client's words.
            EXPECT_EQ(answer, c.answer);
            EXPECT_EQ(events[0].event, "launcher://operation-failed");
            const json::Value record = test::parse(events[0].payload);
            EXPECT_EQ(answer, "err " + at(record, "code").text + ": " + at(record, "message").text);
            EXPECT_FALSE(fs::exists(marker()));
        }

        const auto requests = backend.requests();
        std::vector<std::string> lines;
        for (const auto& request : requests) {
            lines.push_back(request.method + " " + request.target);
        }
        ASSERT_EQ(lines, c.requests);
        // The first ticket request carries the stored session's token, the renewal its refresh token.
        EXPECT_EQ(requests[0].header("authorization"), "Bearer " + before.access_token);
        EXPECT_EQ(at(test::parse(requests[1].body), "refreshToken").text, before.refresh_token);

        const auto after = read_session(launcher_.state().session_slot());
        ASSERT_TRUE(after.ok());
        switch (c.slot) {
            case Slot::Renewed:
                ASSERT_TRUE(after.value().has_value());
                EXPECT_EQ(after.value()->account, before.account);
                EXPECT_NE(after.value()->access_token, before.access_token);
                EXPECT_NE(after.value()->refresh_token, before.refresh_token);
                // The second ticket request carried the renewed session's token.
                EXPECT_EQ(requests[2].header("authorization"), "Bearer " + after.value()->access_token);
                break;
            case Slot::Kept:
                EXPECT_EQ(after.value(), std::optional<backend::AuthTokenResponse>(before));
                break;
            case Slot::Emptied:
                EXPECT_FALSE(after.value().has_value());
                EXPECT_EQ(launcher_.request("get_auth_session"),
                          R"(ok {"authenticated":false,"account":null,"accessTokenExpiresAtUtc":null,)"
                          R"("refreshTokenExpiresAtUtc":null})");
                break;
        }
        EXPECT_FALSE(launcher_.state().operation_in_progress().load());

        end_started_games();
        fs::remove(marker());
        fs::remove(launcher_.folder() / "report.json");
    }
}

}  // namespace
}  // namespace zorvek::shell
