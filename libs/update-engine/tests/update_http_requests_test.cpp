// Documents and lengths from real servers on 127.0.0.1: nginx for what a static server answers, the fault
// server for everything else.
#include "zorvek/update/update_http_requests.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "engine_test_support.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/testing/test_servers.hpp"
#include "zorvek/update/update_urls.hpp"

namespace zorvek::update {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::expect_error;
using zorvek::testing::FaultServer;
using zorvek::testing::NginxServer;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// The messages in the size-limit test show this limit as 4194304 bytes.
constexpr std::uint64_t kPointerLimit = contract::kMaxPointerDocumentBytes;

// Unlike a bare `.value()`, this records a test failure if the build fails before the value is
// taken.
UpdateHttpClient client_for(const std::string& base_url, std::uint64_t timeout_seconds = 5) {
    auto client = build_update_http_client(base_url, timeout_seconds, core::development_origin_policy());
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
}

url::Url at(const UpdateHttpClient& client, std::string_view path) { return resolve_artifact_url(client, path).value(); }

// The common expectations for a transport failure; the source message must be present because it
// names the cause.
void expect_request_failed(const core::LauncherError& error) {
    expect_error(error, core::ErrorKind::UpdateServerUnavailable, "Update server request failed.",
                 "HTTP request failed", "http.request", true);
    EXPECT_TRUE(error.source_message.has_value());
}

// Elapsed milliseconds, used for the timing bounds below.
std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(UpdateHttpRequests, DocumentsFromAStaticServer) {
    TempFolder root;
    std::filesystem::create_directories(root / "game");
    write_file(root / "game/latest.json", "\xEF\xBB\xBF{\"latest_version\":\"1.2.0\"}");
    write_file(root / "game/empty.json", "");
    write_file(root / "game/latin1.json", "{\"t\":\"caf\xE9\"}");
    const NginxServer server(root.path());
    const UpdateHttpClient client = client_for(server.base_url());

    // Text comes back byte for byte; a leading byte-order mark is not stripped.
    const auto text = http_get_text(client, at(client, "game/latest.json"), kPointerLimit);
    ASSERT_TRUE(text.ok()) << text.error().diagnostic_message;
    EXPECT_EQ(text.value(), "\xEF\xBB\xBF{\"latest_version\":\"1.2.0\"}") << "the byte-order mark stays";
    // An empty file gives an empty string, not an error.
    EXPECT_EQ(http_get_bytes(client, at(client, "game/empty.json"), kPointerLimit).value(), "");

    const auto latin1 = http_get_text(client, at(client, "game/latin1.json"), kPointerLimit);
    ASSERT_FALSE(latin1.ok());
    expect_error(latin1.error(), core::ErrorKind::ManifestValidation, "Update metadata is invalid.",
                 "HTTP response was not valid UTF-8", "http.get_text");
    // The position is the byte offset: `{"t":"caf` is bytes 0 to 8, so the 0xE9 byte is byte 9.
    EXPECT_EQ(latin1.error().source_message, "invalid UTF-8 sequence at byte 9");
    // `http_get_bytes` does not check UTF-8, so the same body succeeds here.
    EXPECT_EQ(http_get_bytes(client, at(client, "game/latin1.json"), kPointerLimit).value(), "{\"t\":\"caf\xE9\"}");

    const auto missing = http_get_bytes(client, at(client, "game/missing.json"), kPointerLimit);
    ASSERT_FALSE(missing.ok());
    expect_error(missing.error(), core::ErrorKind::UpdateServerUnavailable, "Update server returned an error.",
                 "HTTP status 404", "http.get", true);
    // Five requests: latest, empty, latin1 twice and missing, each sent once, including the 404.
    EXPECT_EQ(server.wait_for_access_log(5).size(), 5u) << "a status is never retried";
}

TEST(UpdateHttpRequests, OnlyAnAttemptWithoutAnAnswerIsRetried) {
    FaultServer fault(R"({"routes": {
        "/reset": [{"action": "reset"}],
        "/reset-once": [{"action": "reset"}, {"body": "second time"}],
        "/close": [{"action": "close"}],
        "/not-found": [{"status": 404}],
        "/unavailable": [{"status": 503}],
        "/no-content": [{"status": 204, "content_length": false}],
        "/cut": [{"body_size": 5000, "cut_after": 100}]
    }})");
    const UpdateHttpClient client = client_for(fault.base_url());
    const struct {
        const char* path;
        std::size_t requests;
        const char* body;       // on success
        const char* diagnostic;  // on failure
        const char* operation;
    } cases[] = {
        {"reset", 3, nullptr, "HTTP request failed", "http.request"},
        {"close", 3, nullptr, "HTTP request failed", "http.request"},
        {"reset-once", 2, "second time", nullptr, nullptr},
        {"not-found", 1, nullptr, "HTTP status 404", "http.get"},
        {"unavailable", 1, nullptr, "HTTP status 503", "http.get"},
        {"no-content", 1, "", nullptr, nullptr},
        {"cut", 1, nullptr, "HTTP request failed", "http.request"},
    };
    // A running total of requests, so each case counts only the requests it made.
    std::size_t before = 0;
    for (const auto& c : cases) {
        const auto start = Clock::now();
        const auto got = http_get_bytes(client, at(client, c.path), kPointerLimit);
        const auto elapsed = since(start);
        // Read after the call returns, so every attempt of this case has already reached the
        // server.
        const std::size_t sent = fault.requests().size() - before;
        before += sent;
        EXPECT_EQ(sent, c.requests) << c.path;
        if (c.body != nullptr) {
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().diagnostic_message;
            EXPECT_EQ(got.value(), c.body);
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.path;
        EXPECT_EQ(got.error().diagnostic_message, c.diagnostic) << c.path;
        EXPECT_EQ(got.error().operation, c.operation) << c.path;
        EXPECT_EQ(core::error_kind_code(got.error().kind), "UPDATE_SERVER_UNAVAILABLE");
        EXPECT_TRUE(got.error().retryable);
        if (c.requests == 3) {
            // 175 ms is the sum of the three sleeps, a lower bound on the time spent on three
            // attempts.
            EXPECT_GE(elapsed, 175ms) << c.path << ": sleeps of 25, 50 and 100 ms";
        }
    }
}

TEST(UpdateHttpRequests, RefusedConnectionsGiveThreeAttemptsAndTheirSleeps) {
    // An unused loopback port, so every connection is refused and no answer ever comes.
    const UpdateHttpClient client =
        client_for("http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()));
    const auto start = Clock::now();
    const auto got = http_get_bytes(client, at(client, "game/latest.json"), kPointerLimit);
    const auto elapsed = since(start);
    ASSERT_FALSE(got.ok());
    expect_request_failed(got.error());
    EXPECT_GE(elapsed, 175ms);
    // Under 5 s: the refused attempts do not each wait out the 5 s timeout.
    EXPECT_LT(elapsed, 5s);
}

TEST(UpdateHttpRequests, HeadLengthIsTheFirstUsableContentLength) {
    FaultServer fault(R"({"routes": {
        "/absent": [{"content_length": false}],
        "/abc": [{"headers": [["Content-Length", "abc"]]}],
        "/negative": [{"headers": [["Content-Length", "-5"]]}],
        "/plus": [{"headers": [["Content-Length", "+12"]]}],
        "/inner-space": [{"headers": [["Content-Length", "1 2"]]}],
        "/leading-space": [{"headers": [["Content-Length", " 12"]]}],
        "/overflow": [{"headers": [["Content-Length", "18446744073709551616"]]}],
        "/largest": [{"headers": [["Content-Length", "18446744073709551615"]]}],
        "/first-wins": [{"headers": [["Content-Length", "7"], ["Content-Length", "9"]]}],
        "/forbidden": [{"status": 403}]
    }})");
    const UpdateHttpClient client = client_for(fault.base_url());
    const struct {
        const char* path;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"absent", std::nullopt},       {"abc", std::nullopt},          {"negative", std::nullopt},
        {"plus", 12},                   {"inner-space", std::nullopt},  {"overflow", std::nullopt},
        // White space around a field value is not part of it ("Content-Length:  12" carries "12").
        {"leading-space", 12},
        {"largest", 18446744073709551615ull}, {"first-wins", 7},
    };
    for (const auto& c : cases) {
        const auto length = http_head_length(client, at(client, c.path));
        ASSERT_TRUE(length.ok()) << c.path << ": " << length.error().diagnostic_message;
        EXPECT_EQ(length.value(), c.length) << c.path;
    }
    // A 403 is an error, not an absent length.
    const auto forbidden = http_head_length(client, at(client, "forbidden"));
    ASSERT_FALSE(forbidden.ok());
    expect_error(forbidden.error(), core::ErrorKind::UpdateServerUnavailable, "Update server returned an error.",
                 "HTTP status 403", "http.head", true);
    // Every request the fault server saw, including the 403, used HEAD.
    for (const auto& request : fault.requests()) {
        EXPECT_EQ(request.method, "HEAD");
    }
}

TEST(UpdateHttpRequests, HeadContentLengthValueRules) {
    const struct {
        const char* value;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"12", 12},          {"+12", 12},          {"0", 0},              {"", std::nullopt},
        {"+", std::nullopt}, {"++1", std::nullopt}, {"-5", std::nullopt}, {" 12", std::nullopt},
        {"12 ", std::nullopt}, {"1\t2", std::nullopt}, {"12\x7F", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_head_content_length(c.value), c.length) << '"' << c.value << '"';
    }
}

TEST(UpdateHttpRequests, EachDocumentAttemptEndsWithinTheRequestTimeout) {
    // A byte a second keeps the idle clock fresh for 100 s; silence before the head keeps it for ever.
    FaultServer fault(R"({"routes": {
        "/trickle": [{"body_size": 100, "chunk_size": 1, "chunk_delay_ms": 1000}],
        "/silent": [{"action": "stall"}]
    }})");
    const UpdateHttpClient client = client_for(fault.base_url(), 1);
    const struct {
        const char* path;
        // A trickling body fails once and is not retried. A silent server gives no answer, so it
        // is tried three times.
        std::size_t attempts;  // a failed body is not tried again; an attempt without an answer is
        std::chrono::milliseconds at_most;
    } cases[] = {
        {"trickle", 1, 3s},
        {"silent", 3, 6s},
    };
    std::size_t before = 0;
    for (const auto& c : cases) {
        const auto start = Clock::now();
        const auto got = http_get_bytes(client, at(client, c.path), kPointerLimit);
        const auto elapsed = since(start);
        ASSERT_FALSE(got.ok()) << c.path;
        expect_request_failed(got.error());
        // Each attempt lasts at least 900 ms, most of the 1 s timeout, so "silent" takes at least
        // 2700 ms.
        EXPECT_GE(elapsed, 900ms * c.attempts) << c.path;
        // "trickle" would take 100 s, so ending under 3 s shows the attempt is cut off by time,
        // not by its end.
        EXPECT_LT(elapsed, c.at_most) << c.path;
        const std::size_t sent = fault.requests().size() - before;
        before += sent;
        EXPECT_EQ(sent, c.attempts) << c.path;
    }
}

// A manifest may be as large as 64 MiB: it is held to the pace of a file transfer, not to the document
// timeout. One that arrives steadily takes as long as it needs; one that trickles below the speed floor
// ends within about twice the request timeout, its body not tried again; a cancel still ends it at once.
TEST(UpdateHttpRequests, AManifestIsHeldToThePaceOfATransferNotToTheDocumentTimeout) {
    // 6000 bytes in 3 s (2000 B/s, a chunk every 250 ms) against a timeout of 1 s; 100 bytes at 10 B/s.
    FaultServer fault(R"({"routes": {
        "/steady": [{"body_size": 6000, "chunk_size": 500, "chunk_delay_ms": 250}],
        "/trickle": [{"body_size": 100, "chunk_size": 1, "chunk_delay_ms": 100}]
    }})");
    const UpdateHttpClient client = client_for(fault.base_url(), 1);

    auto start = Clock::now();
    const auto steady = http_get_manifest(client, at(client, "steady"));
    ASSERT_TRUE(steady.ok()) << steady.error().diagnostic_message << " " << steady.error().source_message.value_or("");
    EXPECT_EQ(steady->size(), 6000u);
    // 6000 bytes at 2000 B/s take about 3 s; at least 2500 ms shows the manifest ran well past the
    // 1 s timeout and was not cut off.
    EXPECT_GE(since(start), 2500ms) << "the manifest took longer than one document attempt may";
    // The same answer as a document runs out of its attempt's time.
    start = Clock::now();
    // The same route fetched as a document is held to the document timeout and fails within 2 s.
    const auto as_document = http_get_bytes(client, at(client, "steady"), kPointerLimit);
    ASSERT_FALSE(as_document.ok());
    expect_request_failed(as_document.error());
    EXPECT_LT(since(start), 2000ms);

    const std::size_t before = fault.requests().size();
    start = Clock::now();
    // 10 B/s is far below the 1 KiB/s floor.
    const auto trickled = http_get_manifest(client, at(client, "trickle"));
    const auto elapsed = since(start);
    ASSERT_FALSE(trickled.ok());
    expect_request_failed(trickled.error());
    EXPECT_LT(elapsed, 3000ms) << "about twice the request timeout at the most";
    EXPECT_EQ(fault.requests().size() - before, 1u) << "a failed body is not tried again";
}

TEST(UpdateHttpRequests, ACancelReachesADocumentWhileItArrives) {
    FaultServer fault(R"({"routes": {"/trickle": [{"body_size": 100, "chunk_size": 1, "chunk_delay_ms": 1000}]}})");
    UpdateHttpClient client = client_for(fault.base_url(), 30);
    const CancellationToken token;
    // The watch carries the operation name "check.cancel", which becomes the error's operation
    // when it fires.
    client.cancellation = CancellationWatch{token, "check.cancel"};
    std::atomic<Clock::time_point> cancelled_at{Clock::time_point{}};
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancelled_at = Clock::now();
        token.cancel();
    });
    const auto got = http_get_text(client, at(client, "trickle"), kPointerLimit);
    const auto stopped_at = Clock::now();
    canceller.join();
    ASSERT_FALSE(got.ok());
    expect_error(got.error(), core::ErrorKind::UpdatePlanning, "Update operation was cancelled.",
                 "operation cancelled through cancellation [REDACTED]", "check.cancel", true);
    EXPECT_LT(stopped_at - cancelled_at.load(), 1s);
    // One request: a cancel is not retried.
    EXPECT_EQ(fault.requests().size(), 1u);

    // A manifest, which has no attempt limit, is ended by a cancel all the same.
    token.reset();
    std::thread manifest_canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancelled_at = Clock::now();
        token.cancel();
    });
    const auto manifest = http_get_manifest(client, at(client, "trickle"));
    const auto manifest_stopped_at = Clock::now();
    manifest_canceller.join();
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error().operation, "check.cancel");
    EXPECT_LT(manifest_stopped_at - cancelled_at.load(), 1s);
}

TEST(UpdateHttpRequests, DocumentsLargerThanTheirLimitAreStopped) {
    FaultServer fault(R"({"routes": {
        "/endless": [{"endless": true, "content_length": false}],
        "/declared": [{"headers": [["Content-Length", "10000000000"]], "stall_after_headers": true}],
        "/exact": [{"body_size": 4096}],
        "/over": [{"body_size": 4097, "content_length": false}]
    }})");
    const UpdateHttpClient client = client_for(fault.base_url());
    const struct {
        const char* path;
        std::uint64_t limit;
        const char* source;  // empty on success
    } cases[] = {
        {"endless", kPointerLimit, "the answer's body exceeds the limit of 4194304 bytes"},
        {"declared", kPointerLimit, "the answer declares a body of 10000000000 bytes, more than the limit of 4194304 bytes"},
        {"exact", 4096, ""},
        {"over", 4096, "the answer's body exceeds the limit of 4096 bytes"},
    };
    for (const auto& c : cases) {
        const auto start = Clock::now();
        const auto got = http_get_bytes(client, at(client, c.path), c.limit);
        // An empty source marks the success case: a body of exactly 4096 bytes is accepted, and
        // one more byte is refused while it streams.
        if (*c.source == '\0') {
            ASSERT_TRUE(got.ok()) << c.path;
            EXPECT_EQ(got->size(), c.limit);
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.path;
        expect_request_failed(got.error());
        EXPECT_EQ(got.error().source_message, c.source);
        EXPECT_LT(since(start), 3s) << c.path << " is stopped, not waited for";
    }
    // Four requests for four cases: none of the body failures is tried again.
    EXPECT_EQ(fault.requests().size(), 4u) << "a body failure is not retried";
}

TEST(UpdateHttpRequests, RedirectsAreFollowedOnlyWithinTheOrigin) {
    // Any request to this server would show as a connection, so zero proves the off-origin
    // redirect was never followed.
    FaultServer elsewhere(R"({"default": {"body": "should never be fetched"}})");
    FaultServer fault(R"({"routes": {
        "/old/latest.json": [{"status": 301, "headers": [["Location", "../game/latest.json"]]}],
        "/game/latest.json": [{"status": 307, "headers": [["Location", "http://127.0.0.1:{port}/game/real.json?v=1"]],
                               "body": "x"}],
        "/game/real.json": [{"body": "{\"found\":true}"}],
        "/to-other-port": [{"status": 302, "headers": [["Location", ")" + elsewhere.url("x") + R"("]]}],
        "/to-https": [{"status": 308, "headers": [["Location", "https://127.0.0.1:{port}/x"]]}],
        "/loop": [{"status": 302, "headers": [["Location", "/loop"]]}],
        "/no-location": [{"status": 302}]
    }})");
    const UpdateHttpClient client = client_for(fault.base_url());

    const auto followed = http_get_text(client, at(client, "old/latest.json"), kPointerLimit);
    ASSERT_TRUE(followed.ok()) << followed.error().diagnostic_message;
    EXPECT_EQ(followed.value(), "{\"found\":true}");
    auto requests = fault.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The third request keeps the query string from the Location header.
    EXPECT_EQ(requests[2].target, "/game/real.json?v=1");

    // A different port or the https scheme changes the origin, so each redirect is refused before
    // any connection is made.
    for (const char* path : {"to-other-port", "to-https"}) {
        const auto left = http_get_bytes(client, at(client, path), kPointerLimit);
        ASSERT_FALSE(left.ok()) << path;
        expect_error(left.error(), core::ErrorKind::ManifestValidation, "Update URL is not allowed.",
                     "artifact URL changes the configured update origin", "http.origin");
    }
    EXPECT_EQ(elsewhere.connections(), 0u);
    // Five requests: three for the followed chain and one for each refused redirect.
    EXPECT_EQ(fault.requests().size(), 5u) << "a redirect off the origin is not retried";

    const auto looping = http_get_bytes(client, at(client, "loop"), kPointerLimit);
    ASSERT_FALSE(looping.ok());
    expect_request_failed(looping.error());
    EXPECT_EQ(looping.error().source_message, "more than 10 redirects in a row");
    // Each attempt makes the first request and 10 redirects, 11 requests in all. The failure has
    // no answer, so it is tried three times: 5 + 33 = 38.
    EXPECT_EQ(fault.requests().size(), 5u + 3 * 11) << "three attempts of the first request and 10 redirects";

    const auto unfollowable = http_get_bytes(client, at(client, "no-location"), kPointerLimit);
    ASSERT_FALSE(unfollowable.ok());
    // A 302 with no Location is returned as a status error, not followed.
    EXPECT_EQ(unfollowable.error().diagnostic_message, "HTTP status 302");
    EXPECT_EQ(unfollowable.error().operation, "http.get");
}

}  // namespace
}  // namespace zorvek::update
