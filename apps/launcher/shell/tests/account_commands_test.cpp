// The account and backend commands through the dispatcher against the development backend: the session
// kept in memory only and never shown to the page, the backend's own messages for its refusals, and
// sign-out and refresh when the backend cannot be reached.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "zorvek/dev_backend/dev_backend_server.hpp"
#include "zorvek/shell/session_access.hpp"
#include "zorvek/test_game/test_game_fixture.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::shell {
namespace {

using test::at;
using test::LauncherUnderTest;
using test::ok_value;

// The exact answer of the session commands when nobody is signed in: not authenticated, with every
// account and expiry member null.
constexpr std::string_view kSignedOut =
    R"(ok {"authenticated":false,"account":null,"accessTokenExpiresAtUtc":null,"refreshTokenExpiresAtUtc":null})";
// Sign-in arguments for the demo account of the development backend; the demo login also appears
// in the registration case below as an already used login.
constexpr std::string_view kDemoLogin = R"({"loginId":"demo_player","password":"zorvek-demo-2024"})";
// The server and channel sent with a ticket request; the ticket test finds both again in the
// request body.
constexpr std::string_view kTicketArgs = R"({"serverId":"aurora","channelId":"ch-1"})";

// The value of one JSON string member in a request body.
std::string body_text(const std::string& body, std::string_view key) {
    // Parses the whole body and returns that member's text.
    return at(test::parse(body), key).text;
}

class AccountCommandsTest : public ::testing::Test {
protected:
    // Both variables are set in the environment, because the launcher reads the backend mode and
    // address afresh for each command.
    AccountCommandsTest() {
        environment_.set("ZORVEK_LAUNCHER_DEV_CORE_API", "1");
        reach_backend();
    }

    void reach_backend() { environment_.set("ZORVEK_CORE_BASE_URL", backend_.base_url()); }
    // Nothing listens where the launcher looks for the backend.
    void lose_backend() {
        // A loopback port with no listener, so requests fail as unreachable rather than as a bad
        // address.
        environment_.set("ZORVEK_CORE_BASE_URL",
                         "http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()));
    }

    void sign_in() {
        const std::string answer = launcher_.request("login_account", kDemoLogin);
        // rfind(..., 0) == 0 is a prefix test; answers are "ok <json>" or "err <text>". A fatal
        // assertion here returns only from this helper, and gtest still marks the test failed.
        ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    }

    // The requests the backend received since the last call, as "METHOD TARGET".
    std::vector<std::string> take_requests() {
        // Clearing the backend's log after reading it lets each call report only the requests made
        // since the previous call.
        std::vector<std::string> lines;
        for (const auto& request : backend_.requests()) {
            lines.push_back(request.method + " " + request.target);
        }
        backend_.clear();
        return lines;
    }

    bool signed_in() { return at(ok_value(launcher_.request("get_auth_session")), "authenticated").boolean; }

    // Members are destroyed in reverse order, so the launcher goes before the backend it talks to
    // and before the environment it reads.
    test_game::ScopedEnvironment environment_;
    dev_backend::DevBackendServer backend_;
    LauncherUnderTest launcher_;
};

TEST_F(AccountCommandsTest, TheSessionIsKeptForTheCommandsButItsTokensNeverReachThePage) {
    EXPECT_EQ(launcher_.request("get_auth_session"), kSignedOut);

    std::vector<std::string> answers;
    answers.push_back(launcher_.request("login_account", kDemoLogin));
    const json::Value status = ok_value(answers.back());
    EXPECT_TRUE(at(status, "authenticated").boolean);
    EXPECT_EQ(at(at(status, "account"), "loginId").text, "demo_player");
    EXPECT_EQ(at(status, "accessTokenExpiresAtUtc").kind, json::Kind::String);
    EXPECT_EQ(at(status, "refreshTokenExpiresAtUtc").kind, json::Kind::String);
    answers.push_back(launcher_.request("get_auth_session"));
    // Signing in and then reading the session give byte-identical answers.
    EXPECT_EQ(answers.back(), answers.front());
    // Drops the login request so that the backend's log below holds just the ticket and the
    // sign-out.
    take_requests();

    // The commands that need the session send the tokens it holds: the access token with the ticket
    // request, the refresh token with the sign-out.
    answers.push_back(launcher_.request("create_game_ticket", kTicketArgs));
    ASSERT_EQ(answers.back().rfind("ok ", 0), 0u) << answers.back();
    answers.push_back(launcher_.request("logout_account"));
    EXPECT_EQ(answers.back(), kSignedOut);
    const auto requests = backend_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /api/v1/game-tickets");
    EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /api/v1/auth/logout");
    const std::string authorization = requests[0].header("authorization").value_or("");
    ASSERT_EQ(authorization.rfind("Bearer ", 0), 0u) << authorization;
    // Skips the 7 characters of "Bearer ".
    const std::string access_token = authorization.substr(7);
    const std::string refresh_token = body_text(requests[1].body, "refreshToken");
    // The minimum length keeps the searches below meaningful: an empty token would be found at
    // position 0 in every answer.
    ASSERT_GE(access_token.size(), 16u);
    ASSERT_GE(refresh_token.size(), 16u);

    // No answer, including the sign-in and the ticket, contains either token.
    for (const std::string& answer : answers) {
        EXPECT_EQ(answer.find(access_token), std::string::npos) << answer;
        EXPECT_EQ(answer.find(refresh_token), std::string::npos) << answer;
    }
    // None of the account commands emits a page event.
    EXPECT_TRUE(launcher_.take_events().empty());
    EXPECT_EQ(launcher_.request("get_auth_session"), kSignedOut);
}

TEST_F(AccountCommandsTest, RefusalsReachThePlayerInTheBackendsOwnWords) {
    sign_in();
    const std::string signed_in_status = launcher_.request("get_auth_session");
    take_requests();

    struct Case {
        const char* command;
        std::string args;
        const char* answer;
        bool reaches_backend;
    };
    // The first three cases reach the backend and are answered with its own message after the
    // error code. The last two break the client's credential rules: a login that is too short and
    // a password that is too short.
    const Case cases[] = {
        {"login_account", R"({"loginId":"demo_player","password":"not-the-password"})",
         "err UPDATE_SERVER_UNAVAILABLE: Login ou senha inválidos.", true},
        {"login_account", R"({"loginId":"demo_disabled","password":"zorvek-demo-2024"})",
         "err UPDATE_SERVER_UNAVAILABLE: Esta conta está desativada.", true},
        {"register_account", std::string(kDemoLogin), "err UPDATE_SERVER_UNAVAILABLE: Este login já está em uso.", true},
        // The credential rules are the client's: nothing is sent.
        {"login_account", R"({"loginId":"ab","password":"zorvek-demo-2024"})",
         "err CONFIGURATION: Configuração local inválida.", false},
        {"register_account", R"({"loginId":"new_player","password":"short"})",
         "err CONFIGURATION: Configuração local inválida.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_.request(c.command, c.args), c.answer) << c.args;
        // One request per case when it reaches the backend, none otherwise.
        EXPECT_EQ(take_requests().size(), c.reaches_backend ? 1u : 0u) << c.args;
        // A refused sign-in leaves the earlier session in place.
        EXPECT_EQ(launcher_.request("get_auth_session"), signed_in_status) << c.args;
    }

    // The backend turns registration off, and its refusal text is passed through.
    backend_.set_registration(false);
    EXPECT_EQ(launcher_.request("register_account", R"({"loginId":"new_player","password":"a-long-password"})"),
              "err UPDATE_SERVER_UNAVAILABLE: Cadastro local está desativado no backend.");

    lose_backend();
    // Unreachable: the sign-in fails, but the session from before is kept.
    EXPECT_EQ(launcher_.request("login_account", kDemoLogin), "err UPDATE_SERVER_UNAVAILABLE: API do jogo indisponivel.");
    EXPECT_EQ(launcher_.request("get_auth_session"), signed_in_status);
    EXPECT_TRUE(launcher_.take_events().empty());
}

TEST_F(AccountCommandsTest, ASecondSignInReplacesTheFirstWithoutSigningItOut) {
    sign_in();
    take_requests();
    const std::string second =
        launcher_.request("register_account", R"({"loginId":"second_player","password":"a-long-password"})");
    EXPECT_EQ(at(at(ok_value(second), "account"), "loginId").text, "second_player");
    // Only the register request goes out; the first session is not signed out at the backend.
    EXPECT_EQ(take_requests(), std::vector<std::string>{"POST /api/v1/auth/register"});
    EXPECT_EQ(launcher_.request("get_auth_session"), second);
}

TEST_F(AccountCommandsTest, ASignOutAlwaysEndsTheLocalSessionAndSaysWhenTheBackendWasNotTold) {
    // Signed out already: nothing is sent.
    EXPECT_EQ(launcher_.request("logout_account"), kSignedOut);
    // With no session, logout answers signed out and sends nothing.
    EXPECT_TRUE(take_requests().empty());

    sign_in();
    EXPECT_EQ(launcher_.request("logout_account"), kSignedOut);
    EXPECT_EQ(take_requests(), (std::vector<std::string>{"POST /api/v1/auth/login", "POST /api/v1/auth/logout"}));
    EXPECT_EQ(launcher_.request("get_auth_session"), kSignedOut);

    // The backend cannot be reached, answers with an error, or cannot even be addressed: the player is
    // signed out all the same, and told that the backend was not.
    struct Case {
        const char* name;
        std::function<void()> break_backend;
        const char* answer;
    };
    // Each case sets up a different kind of failure: no listener, a one-time 503 on the logout
    // path, and a base address that the client refuses to use.
    const Case cases[] = {
        {"unreachable", [this] { lose_backend(); },
         "err Sessão local encerrada, mas o backend não foi avisado: UPDATE_SERVER_UNAVAILABLE: API do jogo "
         "indisponivel."},
        {"failing",
         [this] { backend_.add_fault({.method = "POST", .path = "/api/v1/auth/logout", .status = 503, .times = 1}); },
         "err Sessão local encerrada, mas o backend não foi avisado: UPDATE_SERVER_UNAVAILABLE: API do jogo retornou "
         "um erro."},
        {"no client", [this] { environment_.set("ZORVEK_CORE_BASE_URL", "http://10.0.0.5:8080"); },
         "err Sessão local encerrada, mas o backend não foi avisado: CONFIGURATION: Configuração local inválida."},
    };
    for (const Case& c : cases) {
        // Each case reconnects and signs in again, because the previous case left the player
        // signed out and the backend possibly unreachable.
        reach_backend();
        sign_in();
        c.break_backend();
        EXPECT_EQ(launcher_.request("logout_account"), c.answer) << c.name;
        EXPECT_EQ(launcher_.request("get_auth_session"), kSignedOut) << c.name;
    }
}

TEST_F(AccountCommandsTest, ARefreshDropsTheSessionOnlyWhenTheBackendRefusesIt) {
    // Without a session the refresh fails before anything is sent.
    EXPECT_EQ(launcher_.request("refresh_auth_session"), "err Entre na conta local antes de renovar a sessão.");
    EXPECT_TRUE(take_requests().empty());
    sign_in();

    // Renewed: still signed in as the same account. The backend takes each refresh token once (a used
    // one coming back ends the sign-in), so a second renewal works only with the token of the first.
    const json::Value renewed = ok_value(launcher_.request("refresh_auth_session"));
    EXPECT_EQ(at(at(renewed, "account"), "loginId").text, "demo_player");
    // This works only if the first refresh stored the new refresh token, because the backend takes
    // each token once.
    const std::string again = launcher_.request("refresh_auth_session");
    EXPECT_EQ(again.rfind("ok ", 0), 0u) << again;

    // Unreachable, failing itself, or unaddressable: the session stays.
    lose_backend();
    EXPECT_EQ(launcher_.request("refresh_auth_session"), "err UPDATE_SERVER_UNAVAILABLE: API do jogo indisponivel.");
    EXPECT_TRUE(signed_in());
    reach_backend();
    backend_.add_fault({.method = "POST", .path = "/api/v1/auth/refresh", .status = 503, .times = 1});
    EXPECT_EQ(launcher_.request("refresh_auth_session"), "err UPDATE_SERVER_UNAVAILABLE: API do jogo retornou um erro.");
    EXPECT_TRUE(signed_in());
    // A 200 whose body lacks the token fields is answered as an invalid backend response.
    backend_.add_fault({.method = "POST", .path = "/api/v1/auth/refresh", .status = 200, .body = "{}", .times = 1});
    EXPECT_EQ(launcher_.request("refresh_auth_session"), "err MANIFEST_VALIDATION: Resposta invalida do backend local.");
    EXPECT_TRUE(signed_in());
    // An empty base address is a configuration failure, and the session is still kept.
    environment_.set("ZORVEK_CORE_BASE_URL", "");
    EXPECT_EQ(launcher_.request("refresh_auth_session"), "err CONFIGURATION: Configuração local inválida.");
    EXPECT_TRUE(signed_in());
    reach_backend();

    // Refused: the token is no good any more, so the player is signed out.
    backend_.add_fault({.method = "POST",
                        .path = "/api/v1/auth/refresh",
                        .status = 401,
                        .body = R"({"code":"invalid_refresh_token","title":"Refresh token is not valid."})",
                        .times = 1});
    EXPECT_EQ(launcher_.request("refresh_auth_session"),
              "err UPDATE_SERVER_UNAVAILABLE: Sessão expirada. Entre novamente.");
    EXPECT_EQ(launcher_.request("get_auth_session"), kSignedOut);
}

TEST_F(AccountCommandsTest, AGameTicketReachesThePageWithoutItsSecret) {
    EXPECT_EQ(launcher_.request("create_game_ticket", kTicketArgs), "err Entre na conta local antes de preparar o jogo.");
    sign_in();
    take_requests();

    const json::Value ticket = ok_value(launcher_.request("create_game_ticket", kTicketArgs));
    std::vector<std::string> keys;
    // Collects the member names in order; the comparison below checks the order and that there is
    // no further member that could carry the ticket's secret.
    for (const json::Member& member : ticket.members) {
        keys.push_back(member.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"ticketId", "expiresAtUtc", "serverInstanceId", "host", "udpPort",
                                              "protocolVersion"}));
    // Host and port are the development backend's values for the "aurora" server.
    EXPECT_EQ(at(ticket, "udpPort").text, "7101");
    EXPECT_EQ(at(ticket, "host").text, "127.0.0.1");
    const auto requests = backend_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/v1/game-tickets");
    EXPECT_EQ(body_text(requests[0].body, "serverId"), "aurora");
    EXPECT_EQ(body_text(requests[0].body, "channelId"), "ch-1");
    backend_.clear();

    // A blank server is refused before anything is sent; an unknown one by the backend.
    EXPECT_EQ(launcher_.request("create_game_ticket", R"({"serverId":"  ","channelId":"ch-1"})"),
              "err CONFIGURATION: Configuração local inválida.");
    EXPECT_TRUE(take_requests().empty());
    // The backend rejects an unknown server, and the session is kept.
    EXPECT_EQ(launcher_.request("create_game_ticket", R"({"serverId":"nowhere","channelId":"ch-1"})"),
              "err UPDATE_SERVER_UNAVAILABLE: API do jogo retornou um erro.");
    EXPECT_TRUE(signed_in());
}

TEST_F(AccountCommandsTest, DirectoryAndStatusOfTheBackend) {
    const json::Value directory = ok_value(launcher_.request("get_server_directory"));
    // The development backend lists four servers, with "aurora" first.
    ASSERT_EQ(at(directory, "servers").elements.size(), 4u);
    EXPECT_EQ(at(at(at(directory, "servers").elements[0], "server"), "serverId").text, "aurora");
    const json::Value status = ok_value(launcher_.request("get_core_status"));
    EXPECT_TRUE(at(status, "live").boolean);
    EXPECT_TRUE(at(status, "ready").boolean);
    // The status reports the base address the command used, read from the environment.
    EXPECT_EQ(at(status, "baseUrl").text, backend_.base_url());
    EXPECT_EQ(at(status, "version").kind, json::Kind::Object);
    EXPECT_EQ(at(status, "error").kind, json::Kind::Null);

    // Down: the directory fails, the status reports it.
    lose_backend();
    EXPECT_EQ(launcher_.request("get_server_directory"), "err UPDATE_SERVER_UNAVAILABLE: API do jogo indisponivel.");
    // Unlike the directory, the status command still answers "ok" when the backend is down, and
    // reports the failure inside the record.
    const json::Value down = ok_value(launcher_.request("get_core_status"));
    EXPECT_FALSE(at(down, "live").boolean);
    EXPECT_FALSE(at(down, "ready").boolean);
    EXPECT_EQ(at(down, "version").kind, json::Kind::Null);
    EXPECT_EQ(at(at(down, "error"), "code").text, "UPDATE_SERVER_UNAVAILABLE");

    // A client that cannot be built is the status command's one failure.
    environment_.set("ZORVEK_CORE_BASE_URL", "ftp://127.0.0.1/");
    EXPECT_EQ(launcher_.request("get_core_status"), "err CONFIGURATION: Configuração local inválida.");
}

TEST_F(AccountCommandsTest, TheBackendModeIsReadAfreshForEveryCommand) {
    struct Case {
        const char* value;
        bool production;
    };
    // As the table shows, empty, " 0 " and "FaLsE" select production, while "1", "yes" and even
    // "off" select development.
    const Case cases[] = {{"", true}, {" 0 ", true}, {"FaLsE", true}, {"1", false}, {"yes", false}, {"off", false}};
    for (const Case& c : cases) {
        environment_.set("ZORVEK_LAUNCHER_DEV_CORE_API", c.value);
        // Production admits only the trusted backend over https: the loopback backend is refused unasked.
        const std::string answer = launcher_.request("get_server_directory");
        // In production the loopback backend is refused and never contacted; in development
        // exactly one request reaches it.
        EXPECT_EQ(answer.rfind("ok ", 0) != 0, c.production) << c.value << ": " << answer;
        EXPECT_EQ(take_requests().size(), c.production ? 0u : 1u) << c.value;
    }
    ::unsetenv("ZORVEK_LAUNCHER_DEV_CORE_API");
    EXPECT_EQ(launcher_.request("get_server_directory"), "err CONFIGURATION: Configuração local inválida.");
}

TEST_F(AccountCommandsTest, APoisonedSessionLockFailsTheSessionCommandsWithTheirOwnTexts) {
    sign_in();
    try {
        // The guard is released while the exception unwinds, and the slot records this as
        // poisoned; every later lock on it fails.
        auto held = launcher_.state().session_slot().lock();
        throw std::runtime_error("a holder of the session left unexpectedly");
    } catch (const std::runtime_error&) {
    }
    take_requests();

    const std::string read_failure = "err Não foi possível acessar a sessão local.";
    // Each command that reads the session fails with the read text and sends nothing.
    EXPECT_EQ(launcher_.request("get_auth_session"), read_failure);
    EXPECT_EQ(launcher_.request("refresh_auth_session"), read_failure);
    EXPECT_EQ(launcher_.request("logout_account"), read_failure);
    EXPECT_EQ(launcher_.request("create_game_ticket", kTicketArgs), read_failure);
    EXPECT_TRUE(take_requests().empty());
    // A sign-in reaches the backend and then cannot keep what it got.
    EXPECT_EQ(launcher_.request("login_account", kDemoLogin), "err Não foi possível salvar a sessão local.");
    EXPECT_EQ(take_requests(), std::vector<std::string>{"POST /api/v1/auth/login"});
    // What needs no session still answers.
    EXPECT_EQ(launcher_.request("get_server_directory").rfind("ok ", 0), 0u);
}

}  // namespace
}  // namespace zorvek::shell
