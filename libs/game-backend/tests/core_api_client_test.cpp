// The backend client against the real development backend on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend_error_expect.hpp"
#include "zorvek/backend/backend_operations.hpp"
#include "zorvek/dev_backend/dev_backend_server.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::backend {
namespace {

using dev_backend::DevBackendServer;
using dev_backend::Fault;

constexpr std::string_view kUnavailable = "API do jogo indisponivel.";

// Makes a client for the given base URL or ends the test binary. ADD_FAILURE records the builder's
// diagnostic before abort, so every test body can use the returned client without checking it
// again.
CoreApiClient client_for(const std::string& base_url, std::uint64_t time_limit_seconds = 10) {
    auto client = build_core_api_client(base_url, time_limit_seconds, false);
    if (!client.ok()) {
        ADD_FAILURE() << client.error().diagnostic_message;
        std::abort();
    }
    return std::move(client).value();
}

// The error every request is expected to end with when no HTTP answer is taken. Its final flag is
// true, as it is for the 429, 500, 502 and 503 answers below.
ExpectedError transport_failure(std::string_view operation) {
    return {core::ErrorKind::UpdateServerUnavailable, kUnavailable, "core backend HTTP request failed", operation, true};
}

// Registers first so that the login has an account to find, then clears the recorded requests so
// that only the login is counted.
TEST(BackendClient, SignInSendsTheCompactBodyAndReadsTheSession) {
    DevBackendServer server;
    const CoreApiClient client = client_for(server.base_url());
    const auto registered = request_registration(client, "abc", "0123456789");
    ASSERT_TRUE(registered.ok()) << registered.error().diagnostic_message;
    server.clear();

    const auto session = request_login(client, "abc", "0123456789");
    ASSERT_TRUE(session.ok()) << session.error().diagnostic_message;
    EXPECT_EQ(session.value().account.login_id, "abc");
    // The login returns the same account record that the registration created.
    EXPECT_EQ(session.value().account, registered.value().account);
    EXPECT_EQ(session.value().token_type, "Bearer");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/v1/auth/login");
    // The body is compact JSON with no spaces, and loginId comes before password.
    EXPECT_EQ(requests[0].body, R"({"loginId":"abc","password":"0123456789"})");
    EXPECT_EQ(requests[0].header("Content-Type"), std::optional<std::string>("application/json"));
    // A login carries no Authorization header, since no session exists yet.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

// Credentials that break the local rules fail in the client, for both sign-in and registration,
// and never open a connection.
TEST(BackendClient, RefusedCredentialsSendNothing) {
    DevBackendServer server;
    const CoreApiClient client = client_for(server.base_url());
    struct Case {
        std::string login_id;
        std::string password;
        std::string_view diagnostic;
    };
    // Lengths 2 and 25 fall outside 3 to 24. The leading blank in " abc" gets the length message,
    // not the character-set one. A hyphen breaks the character set. The nine-byte password is
    // refused.
    const Case cases[] = {
        {"ab", "0123456789", "login ID must contain 3 to 24 characters"},
        {std::string(25, 'a'), "0123456789", "login ID must contain 3 to 24 characters"},
        {" abc", "0123456789", "login ID must contain 3 to 24 characters"},
        {"ab-c", "0123456789", "login ID may contain only letters, digits, and underscore"},
        {"abc", "012345678", "[REDACTED] length is invalid"},
    };
    for (const Case& c : cases) {
        for (const bool registration : {false, true}) {
            const auto refused = registration ? request_registration(client, c.login_id, c.password)
                                              : request_login(client, c.login_id, c.password);
            ASSERT_FALSE(refused.ok()) << c.login_id;
            expect_error(refused.error(), configuration(c.diagnostic, "core.auth.validate"));
        }
    }
    // After all ten refused attempts, the server has seen no connection at all.
    EXPECT_EQ(server.connection_count(), 0u);

    // Nine characters, one of them two bytes long: ten bytes, so the request goes out.
    const auto sent = request_login(client, "abc", "\xc3\xa9" "12345678");
    ASSERT_FALSE(sent.ok());
    // This user message comes from the backend's own refusal of the unknown password. It shows
    // that the ten-byte password passed the local check.
    EXPECT_EQ(sent.error().user_message, "Login ou senha inválidos.");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(BackendClient, GameTicketCarriesTheSessionAndRefusesAHeaderBreak) {
    DevBackendServer server;
    const CoreApiClient client = client_for(server.base_url());
    // This account is one the development backend already knows, so no registration is needed.
    const auto session = request_login(client, "demo_player", "zorvek-demo-2024");
    ASSERT_TRUE(session.ok());
    server.clear();

    const auto ticket = request_game_ticket(client, session.value(), "aurora", "ch-1");
    ASSERT_TRUE(ticket.ok()) << ticket.error().diagnostic_message;
    // The development backend gives this server a UDP port of 7101.
    EXPECT_EQ(ticket.value().udp_port, 7101);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The header is the session's token type, one space, then the access token.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + session.value().access_token);
    EXPECT_EQ(requests[0].body, R"({"serverId":"aurora","channelId":"ch-1"})");

    // Blank IDs are refused before anything is sent; IDs with blanks around them go out unchanged.
    const auto blank = request_game_ticket(client, session.value(), "  ", "ch-1");
    ASSERT_FALSE(blank.ok());
    expect_error(blank.error(), configuration("server and channel are required", "core.game_ticket.validate"));
    // The padded ID is sent as given, and the backend rejects it. The recorded body shows that the
    // blanks were not trimmed.
    const auto padded = request_game_ticket(client, session.value(), " aurora ", "ch-1");
    ASSERT_FALSE(padded.ok());
    EXPECT_EQ(server.requests().back().body, R"({"serverId":" aurora ","channelId":"ch-1"})");

    // clear also resets the connection count, as the zero expected at the end of this test
    // requires.
    server.clear();
    // CR LF, a lone LF and a DEL byte in the token type each fail while the request is being
    // built.
    for (const char* bad : {"Bearer\r\nX-Injected: 1", "Bearer\n", "Bear\x7f"}) {
        AuthTokenResponse broken = session.value();
        broken.token_type = bad;
        const auto refused = request_game_ticket(client, broken, "aurora", "ch-1");
        ASSERT_FALSE(refused.ok());
        // All three fail with the same error. It is raised under "core.post" with the builder's
        // cloning failure as its diagnostic, and no connection is made.
        expect_error(refused.error(), {core::ErrorKind::UpdateServerUnavailable,
                                       "Nao foi possivel preparar a requisicao ao backend local.",
                                       "request builder could not be cloned for retry", "core.post", true});
    }
    // A bad byte in the access token is refused in the same way.
    AuthTokenResponse broken = session.value();
    broken.access_token += "\n";
    EXPECT_FALSE(request_game_ticket(client, broken, "aurora", "ch-1").ok());
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST(BackendClient, GameTicketRepliesAreChecked) {
    DevBackendServer server;
    const CoreApiClient client = client_for(server.base_url());
    // A made-up session is enough here: each fault below answers in place of the backend, so the
    // token is never checked.
    const AuthTokenResponse session{{"1", "demo", "active"}, "Bearer", "t", "", "r", ""};
    // Builds a ticket reply with host and port spliced in raw, so the port can be any JSON
    // literal, including one outside the valid range.
    const auto ticket_with = [](std::string_view host, std::string_view port) {
        return "{\"ticketId\":\"t\",\"ticketSecret\":\"s\",\"expiresAtUtc\":\"e\",\"serverInstanceId\":\"i\",\"host\":\"" +
               std::string(host) + "\",\"udpPort\":" + std::string(port) + ",\"protocolVersion\":\"1\"}";
    };
    struct Case {
        std::string body;
        std::string_view diagnostic;  // empty: accepted
    };
    const Case cases[] = {
        {ticket_with("h", "1"), ""},
        {ticket_with(" h ", "65535"), ""},
        // A blank host is reported before the port, which is invalid too.
        {ticket_with(" \\t", "0"), "game ticket response is missing required connection context"},
        {ticket_with("h", "0"), "game ticket response contains an invalid UDP port"},
        {ticket_with("h", "65536"), "game ticket response contains an invalid UDP port"},
        {ticket_with("h", "-1"), "game ticket response contains an invalid UDP port"},
    };
    for (const Case& c : cases) {
        server.clear();
        server.add_fault({.method = "POST", .path = "/api/v1/game-tickets", .status = 201, .body = c.body});
        const auto ticket = request_game_ticket(client, session, "aurora", "ch-1");
        if (c.diagnostic.empty()) {
            ASSERT_TRUE(ticket.ok()) << c.body;
        } else {
            ASSERT_FALSE(ticket.ok()) << c.body;
            expect_error(ticket.error(), configuration(c.diagnostic, "core.game_ticket.validate"));
        }
    }
    server.clear();
    // A 201 reply missing most fields fails to parse. That gives a ManifestValidation error with
    // the last flag false, not a transport error.
    server.add_fault({.method = "POST", .path = "/api/v1/game-tickets", .status = 201, .body = R"({"ticketId":"t"})"});
    const auto unreadable = request_game_ticket(client, session, "aurora", "ch-1");
    ASSERT_FALSE(unreadable.ok());
    expect_error(unreadable.error(), {core::ErrorKind::ManifestValidation, "Resposta invalida do backend local.",
                                      "backend response JSON could not be parsed", "core.post", false});
    // The reader's text passes the redaction like every error text: the key's name looks like a secret.
    EXPECT_EQ(unreadable.error().source_message,
              std::optional<std::string>("missing field [REDACTED] at line 1 column 16"));
}

// For each error status the user message is chosen from the body's "code". The diagnostic is "HTTP
// status: text (code)". A string title is used for the text; when the title is not a string, the
// detail is used. A body that is not an object, or is not JSON, falls back to a fixed text and the
// code backend_error.
TEST(BackendClient, ErrorRepliesChooseTheMessageByCode) {
    DevBackendServer server;
    const CoreApiClient client = client_for(server.base_url());
    struct Case {
        int status;
        std::string body;
        ExpectedError expected;
    };
    const Case cases[] = {
        {429, R"({"code":"rate_limited","title":"Slow down","detail":"d"})",
         {core::ErrorKind::UpdateServerUnavailable, "Muitas tentativas. Aguarde um momento.",
          "HTTP 429: Slow down (rate_limited)", "core.get", true}},
        {500, "<html><body>Internal error</body></html>",
         {core::ErrorKind::UpdateServerUnavailable, "API do jogo retornou um erro.",
          "HTTP 500: Local backend returned an error. (backend_error)", "core.get", true}},
        {400, R"({"code":7,"title":"Bad"})",
         {core::ErrorKind::UpdateServerUnavailable, "API do jogo retornou um erro.", "HTTP 400: Bad (backend_error)",
          "core.get", false}},
        {403, R"({"code":"account_disabled","title":5,"detail":"Disabled here"})",
         {core::ErrorKind::UpdateServerUnavailable, "Esta conta está desativada.",
          "HTTP 403: Disabled here (account_disabled)", "core.get", false}},
        {404, R"(["code","validation_error"])",
         {core::ErrorKind::UpdateServerUnavailable, "API do jogo retornou um erro.",
          "HTTP 404: Local backend returned an error. (backend_error)", "core.get", false}},
        {401, R"({"code":"invalid_refresh_token","title":"Expired"})",
         {core::ErrorKind::UpdateServerUnavailable, "Sessão expirada. Entre novamente.",
          "HTTP 401: Expired [REDACTED]", "core.get", false}},
        {409, R"({"code":"Login_id_unavailable"})",
         {core::ErrorKind::UpdateServerUnavailable, "API do jogo retornou um erro.",
          "HTTP 409: Local backend returned an error. (Login_id_unavailable)", "core.get", false}},
        {503, "", {core::ErrorKind::UpdateServerUnavailable, "API do jogo retornou um erro.",
                   "HTTP 503: Local backend returned an error. (backend_error)", "core.get", true}},
    };
    for (const Case& c : cases) {
        server.clear();
        // times = 1 makes the fault answer only the first request, so a resend would have reached
        // the real route and been counted.
        server.add_fault({.method = "GET", .path = "/api/v1/servers", .status = c.status, .body = c.body, .times = 1});
        const auto directory = fetch_server_directory(client);
        ASSERT_FALSE(directory.ok()) << c.body;
        expect_error(directory.error(), c.expected);
        // An error status is an answer: it is never sent again.
        EXPECT_EQ(server.requests().size(), 1u) << c.body;
    }
}

TEST(BackendClient, SessionRepliesRefreshAndLogout) {
    DevBackendServer server;
    const CoreApiClient client = client_for(server.base_url());
    const auto session = request_login(client, "demo_player", "zorvek-demo-2024");
    ASSERT_TRUE(session.ok());
    // A refresh returns a new refresh token.
    const auto renewed = request_token_refresh(client, session.value().refresh_token);
    ASSERT_TRUE(renewed.ok());
    EXPECT_NE(renewed.value().refresh_token, session.value().refresh_token);

    // Sending the used refresh token again gets a 401 with the session-expired message.
    const auto reused = request_token_refresh(client, session.value().refresh_token);
    ASSERT_FALSE(reused.ok());
    expect_error(reused.error(), {core::ErrorKind::UpdateServerUnavailable, "Sessão expirada. Entre novamente.",
                                  "HTTP 401: Refresh [REDACTED] was already used. [REDACTED]", "core.post", false});

    const auto fresh = request_login(client, "demo_player", "zorvek-demo-2024");
    ASSERT_TRUE(fresh.ok());
    // After sign-out, the refresh token of that session no longer works.
    EXPECT_TRUE(request_logout(client, fresh.value().refresh_token).ok());
    EXPECT_FALSE(request_token_refresh(client, fresh.value().refresh_token).ok());

    // Sign-out succeeds only with 204, whatever the body; a 200 is an error.
    server.add_fault({.method = "POST", .path = "/api/v1/auth/logout", .status = 200, .body = "{}", .times = 1});
    const auto refused = request_logout(client, "anything");
    ASSERT_FALSE(refused.ok());
    expect_error(refused.error(), {core::ErrorKind::UpdateServerUnavailable, "API do jogo retornou um erro.",
                                   "HTTP 200: Local backend returned an error. (backend_error)", "core.auth.logout",
                                   false});
    // A 204 is a success even though the fault sends a body with it.
    server.add_fault({.method = "POST", .path = "/api/v1/auth/logout", .status = 204, .body = "ignored", .times = 1});
    EXPECT_TRUE(request_logout(client, "anything").ok());
}

// A ticket refused with 401 (the access token is no longer taken) is told apart from every other way
// a ticket request fails, whatever the answer's body says.
TEST(BackendClient, AnUnauthorizedTicketAnswerIsToldApart) {
    DevBackendServer server;
    const CoreApiClient client = client_for(server.base_url());
    const auto session = request_login(client, "demo_player", "zorvek-demo-2024");
    ASSERT_TRUE(session.ok());
    // A token the backend never issued makes the backend itself answer 401, with no fault in
    // place.
    AuthTokenResponse unknown = session.value();
    unknown.access_token = "not-a-token-the-backend-issued";

    struct Case {
        const char* name;
        std::optional<Fault> fault;
        // Held by reference: the cases array lives in the same scope as session and unknown.
        const AuthTokenResponse& session;
        std::string_view server_id;
        bool unauthorized;
    };
    // Every fault here answers just once, so the closing check at the end of the test reaches the
    // real route.
    const Fault ticket_fault{.method = "POST", .path = "/api/v1/game-tickets", .times = 1};
    // Copies the base fault and sets the status and body to answer with.
    auto answering = [&ticket_fault](int status, std::string body) {
        Fault fault = ticket_fault;
        fault.status = status;
        fault.body = std::move(body);
        return fault;
    };
    Fault closed = ticket_fault;
    // With the close action the server answers nothing, so the request fails as a transport
    // failure.
    closed.action = "close";
    const Case cases[] = {
        {"a token the backend does not know", std::nullopt, unknown, "aurora", true},
        {"401 without a body", answering(401, ""), session.value(), "aurora", true},
        {"401 with a blank title and code", answering(401, R"({"title":"  ","code":""})"), session.value(), "aurora",
         true},
        {"403", answering(403, R"({"code":"account_disabled","title":"HTTP 401: no"})"), session.value(), "aurora",
         false},
        {"an unknown server", std::nullopt, session.value(), "nowhere", false},
        {"no answer", closed, session.value(), "aurora", false},
        {"a blank server", std::nullopt, session.value(), "  ", false},
    };
    for (const Case& c : cases) {
        server.clear();
        if (c.fault) {
            server.add_fault(*c.fault);
        }
        const auto ticket = request_game_ticket(client, c.session, c.server_id, "ch-1");
        ASSERT_FALSE(ticket.ok()) << c.name;
        EXPECT_EQ(backend_answered_unauthorized(ticket.error()), c.unauthorized)
            << c.name << ": " << ticket.error().diagnostic_message;
    }
    // The good session still gets its ticket.
    EXPECT_TRUE(request_game_ticket(client, session.value(), "aurora", "ch-1").ok());
}

TEST(BackendClient, TransportFailuresAndTheRetryRule) {
    DevBackendServer server;
    // A one-second limit lets the delayed and trickling faults below outlast it.
    const CoreApiClient client = client_for(server.base_url(), 1);

    // An unanswered POST may have reached the backend: it is sent once (a second registration would
    // find its own account taken).
    server.add_fault({.method = "POST", .path = "/api/v1/auth/register", .delay_ms = 2500, .times = 1});
    const auto late = request_registration(client, "late_player", "0123456789");
    ASSERT_FALSE(late.ok());
    expect_error(late.error(), transport_failure("core.post"));
    EXPECT_EQ(server.requests().size(), 1u);

    server.clear();
    // With no times set, the reset applies to every attempt. Only one request is recorded, so the
    // POST was not sent again.
    server.add_fault({.method = "POST", .path = "/api/v1/auth/login", .action = "reset"});
    const auto reset_post = request_login(client, "demo_player", "zorvek-demo-2024");
    ASSERT_FALSE(reset_post.ok());
    expect_error(reset_post.error(), transport_failure("core.post"));
    EXPECT_EQ(server.requests().size(), 1u);

    // A GET without an answer is tried three times in all.
    server.clear();
    server.add_fault({.method = "GET", .path = "/api/v1/servers", .action = "reset"});
    const auto reset_get = fetch_server_directory(client);
    ASSERT_FALSE(reset_get.ok());
    expect_error(reset_get.error(), transport_failure("core.get"));
    // One request and two more tries make three recorded requests.
    EXPECT_EQ(server.requests().size(), 3u);

    // ... and an answer on a later attempt is taken.
    server.clear();
    // The first two attempts are reset and the third reaches the real directory.
    server.add_fault({.method = "GET", .path = "/api/v1/servers", .action = "reset", .times = 2});
    EXPECT_TRUE(fetch_server_directory(client).ok());
    EXPECT_EQ(server.requests().size(), 3u);

    // A reply that trickles in for 3 s ends at the 1 s limit on the whole request, although a byte
    // arrives every 300 ms; its answer had begun, so it is not asked for again.
    server.clear();
    // Ten one-byte chunks, 300 ms apart, take about three seconds.
    server.add_fault({.method = "GET", .path = "/api/v1/servers", .action = "stream", .size = 10, .chunk_size = 1,
                      .chunk_delay_ms = 300});
    const auto started = std::chrono::steady_clock::now();
    const auto trickled = fetch_server_directory(client);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(trickled.ok());
    expect_error(trickled.error(), transport_failure("core.get"));
    // The wait is at least the one-second limit and well under the full three-second trickle.
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    EXPECT_EQ(server.requests().size(), 1u);

    // 503 once: one request, the answer is the error.
    server.clear();
    server.add_fault({.method = "POST", .path = "/api/v1/auth/login", .status = 503, .times = 1});
    const auto unavailable = request_login(client, "demo_player", "zorvek-demo-2024");
    ASSERT_FALSE(unavailable.ok());
    // A 503 is marked retryable, yet it is answered once and not sent again.
    EXPECT_TRUE(unavailable.error().retryable);
    EXPECT_EQ(unavailable.error().diagnostic_message, "HTTP 503: Local backend returned an error. (backend_error)");
    EXPECT_EQ(server.requests().size(), 1u);
}

// Nothing listens: every attempt fails before anything is sent, so a POST is tried three times too,
// 50 ms apart.
TEST(BackendClient, ClosedPortIsTriedThreeTimes) {
    // A loopback port with no listener, so every connect attempt fails.
    const CoreApiClient client = client_for("http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()));
    for (const bool post : {false, true}) {
        const auto started = std::chrono::steady_clock::now();
        const auto failed = post ? request_login(client, "demo_player", "zorvek-demo-2024").failure()
                                 : fetch_server_directory(client).failure();
        const auto waited = std::chrono::steady_clock::now() - started;
        expect_error(failed.error, transport_failure(post ? "core.post" : "core.get"));
        // The failure keeps the underlying transport text as its source message.
        EXPECT_TRUE(failed.error.source_message.has_value());
        // The lower bound shows that the client waited between the three attempts instead of
        // failing at once.
        EXPECT_GE(waited, std::chrono::milliseconds(150));
        EXPECT_LT(waited, std::chrono::seconds(5));
    }
}

// Redirects are answers: the password is never carried to where a redirect points.
TEST(BackendClient, RedirectsAreNotFollowed) {
    DevBackendServer server;
    // A second server as the redirect target. Its zero connection count shows that no redirect was
    // followed.
    DevBackendServer elsewhere;
    const CoreApiClient client = client_for(server.base_url());
    for (const int status : {301, 302, 307, 308}) {
        server.clear();
        server.add_fault({.method = "POST",
                          .path = "/api/v1/auth/login",
                          .status = status,
                          .headers = {{"Location", elsewhere.base_url() + "/api/v1/auth/login"}},
                          .times = 1});
        const auto answered = request_login(client, "demo_player", "zorvek-demo-2024");
        ASSERT_FALSE(answered.ok());
        // Each redirect status is reported like any other non-success status, with the fallback
        // text.
        EXPECT_EQ(answered.error().diagnostic_message,
                  "HTTP " + std::to_string(status) + ": Local backend returned an error. (backend_error)");
    }
    EXPECT_EQ(elsewhere.connection_count(), 0u);
}

// A reply body that does not end, or that announces more than the client holds, fails as a transport
// failure without being tried again.
TEST(BackendClient, EndlessReplyBodiesAreCut) {
    DevBackendServer server;
    const CoreApiClient client = client_for(server.base_url());
    // The first stream never ends. The second declares one byte more than kMaxReplyBodyBytes as a
    // plain content length.
    const Fault faults[] = {
        {.method = "GET", .path = "/api/v1/servers", .action = "stream"},
        {.method = "GET", .path = "/api/v1/servers", .action = "stream", .size = kMaxReplyBodyBytes + 1, .chunked = false},
    };
    for (const Fault& fault : faults) {
        server.clear();
        server.add_fault(fault);
        const auto directory = fetch_server_directory(client);
        ASSERT_FALSE(directory.ok());
        expect_error(directory.error(), transport_failure("core.get"));
        EXPECT_EQ(server.requests().size(), 1u);
    }
    server.clear();
    // A body of exactly kMaxReplyBodyBytes is read in full, so the limit is inclusive. The
    // streamed bytes are not valid JSON, so the failure is a parse error.
    server.add_fault({.method = "GET", .path = "/api/v1/servers", .action = "stream", .size = kMaxReplyBodyBytes});
    const auto at_limit = fetch_server_directory(client);
    ASSERT_FALSE(at_limit.ok());
    EXPECT_EQ(at_limit.error().diagnostic_message, "backend response JSON could not be parsed");

    // An error answer is an error whatever becomes of its body: without a readable body it is told by
    // its status alone.
    server.clear();
    // An endless body with status 502 still ends as the 502 error: retryable, answered once, with
    // the fallback text.
    server.add_fault({.method = "GET", .path = "/api/v1/servers", .action = "stream", .status = 502});
    const auto error_reply = fetch_server_directory(client);
    ASSERT_FALSE(error_reply.ok());
    expect_error(error_reply.error(), {core::ErrorKind::UpdateServerUnavailable, "API do jogo retornou um erro.",
                                       "HTTP 502: Local backend returned an error. (backend_error)", "core.get", true});
    EXPECT_EQ(server.requests().size(), 1u);
}

// A development host name is connected to at the addresses its check accepted, not looked up again.
TEST(BackendClient, NamedDevelopmentHostIsReachedAtTheCheckedAddress) {
    DevBackendServer server;
    // Resolves only this name. The .invalid top-level domain never resolves through public DNS, so
    // the address must come from this resolver.
    const HostResolver resolver = [](const std::string& host, std::uint16_t) -> zorvek::Result<std::vector<IpAddress>, std::string> {
        if (host == "backend.zorvek.invalid") {
            return std::vector<IpAddress>{*parse_ip_address("127.0.0.1")};
        }
        return fail(std::string("unknown"));
    };
    auto client = build_core_api_client("http://backend.zorvek.invalid:" + std::to_string(server.port()), 10, false,
                                        resolver);
    ASSERT_TRUE(client.ok());
    EXPECT_TRUE(fetch_server_directory(client.value()).ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The Host header keeps the name and port from the URL, although the connection went to
    // 127.0.0.1.
    EXPECT_EQ(requests[0].header("Host"), "backend.zorvek.invalid:" + std::to_string(server.port()));
}

TEST(BackendClient, CoreStatusNeverFails) {
    DevBackendServer server;
    // The trailing slashes are dropped: the status reports the base URL without them.
    const CoreApiClient up = client_for(server.base_url() + "//");
    server.add_fault({.method = "GET", .path = "/health/live", .status = 503, .times = 1});
    // A probe looks at the status only: a body that never ends does not matter.
    server.add_fault({.method = "GET", .path = "/health/ready", .action = "stream", .times = 1});
    const CoreStatus status = fetch_core_status(up);
    EXPECT_EQ(status.base_url, server.base_url());
    // live and ready are judged separately: a 503 on one probe does not stop the other from
    // reading ready.
    EXPECT_FALSE(status.live);
    EXPECT_TRUE(status.ready);
    ASSERT_TRUE(status.version.has_value());
    EXPECT_EQ(status.version->service_name, "zorvek-dev-backend");
    // The status carries no error even though live is false.
    EXPECT_EQ(status.error, std::nullopt);

    const CoreApiClient down = client_for("http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()));
    const CoreStatus unreachable = fetch_core_status(down);
    EXPECT_FALSE(unreachable.live);
    EXPECT_FALSE(unreachable.ready);
    EXPECT_EQ(unreachable.version, std::nullopt);
    // When nothing answers, both probes are false, there is no version, and the error holds the
    // code and the unavailable message.
    EXPECT_EQ(unreachable.error, (CoreStatusError{"UPDATE_SERVER_UNAVAILABLE", "API do jogo indisponivel."}));
}

TEST(BackendClient, ServerDirectoryPassesThrough) {
    DevBackendServer server;
    const auto directory = fetch_server_directory(client_for(server.base_url()));
    ASSERT_TRUE(directory.ok());
    // The development backend lists four servers. The fourth is in maintenance.
    ASSERT_EQ(directory.value().servers.size(), 4u);
    EXPECT_EQ(directory.value().servers[3].status, "maintenance");
    // The UTF-8 region name is passed through byte for byte.
    EXPECT_EQ(directory.value().servers[0].region.region_name, "Am\xc3\xa9rica do Sul");
}

}  // namespace
}  // namespace zorvek::backend
