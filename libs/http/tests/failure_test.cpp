// How exchanges fail, told apart by whether the request may have reached the server and whether an
// answer had begun; against the fault server on 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/http/client.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvek::testing::FaultServer;

// The connect timeout stays at 5 s, and only the idle limit varies between tests.
Client client_with_idle(std::chrono::milliseconds idle) {
    ClientOptions options;
    options.connect_timeout = 5s;
    options.idle_timeout = idle;
    return Client::create(options).value();
}

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(HttpClientFailure, EachFaultHasItsKind) {
    FaultServer fault(R"({"routes": {
        "/reset": [{"action": "reset"}],
        "/close": [{"action": "close"}],
        "/stall": [{"action": "stall"}],
        "/cut": [{"body_size": 100000, "cut_after": 1000}],
        "/stall-body": [{"headers": [["Content-Length", "10"]], "stall_after_headers": true}],
        "/endless": [{"endless": true}],
        "/declared": [{"body_size": 3000000}],
        "/not-http": [{"status": 99999}]
    }})");
    // answer_begun means the error carries the response head, and `status` is the status that head
    // should show.
    const struct {
        const char* path;
        std::optional<std::uint64_t> max_body_bytes;
        FailureKind kind;
        bool answer_begun;
        int status;
    } cases[] = {
        {"reset", std::nullopt, FailureKind::Broken, false, 0},
        {"close", std::nullopt, FailureKind::Broken, false, 0},
        {"stall", std::nullopt, FailureKind::TimedOut, false, 0},
        {"cut", std::nullopt, FailureKind::Broken, true, 200},
        {"stall-body", std::nullopt, FailureKind::TimedOut, true, 200},
        {"endless", 1 << 20, FailureKind::BodyTooLarge, true, 200},
        {"declared", 1 << 20, FailureKind::BodyTooLarge, true, 200},
        {"not-http", std::nullopt, FailureKind::Broken, false, 0},
    };
    const Client client = client_with_idle(1s);
    for (const auto& c : cases) {
        Request request = Request::get(fault.url(c.path));
        request.max_body_bytes = c.max_body_bytes;
        std::uint64_t sunk = 0;
        TransferHooks hooks;
        hooks.sink = [&](std::string_view chunk) -> zorvek::Result<void, std::string> {
            sunk += chunk.size();
            return {};
        };
        const auto start = Clock::now();
        const auto got = client.send(request, hooks);
        ASSERT_FALSE(got.ok()) << c.path;
        const TransferError& error = got.error();
        EXPECT_EQ(error.kind, c.kind) << c.path << ": " << error.message;
        // In every case the connection was made and the request went out, even though the server
        // never answered some of them.
        EXPECT_TRUE(error.request_sent) << c.path;
        EXPECT_FALSE(error.message.empty()) << c.path;
        ASSERT_EQ(error.response.has_value(), c.answer_begun) << c.path;
        if (c.answer_begun) {
            EXPECT_EQ(error.response->status, c.status) << c.path;
        }
        // The 1 s idle limit, not the 5 s connect limit, must end each stall.
        EXPECT_LT(since(start), 5s) << c.path;
        if (std::string_view(c.path) == "declared") {
            // A limit exceeded by the declared length must fail before the sink sees any byte.
            EXPECT_EQ(sunk, 0u) << "a declared length above the limit is refused before the body is read";
        }
        if (std::string_view(c.path) == "endless") {
            // Without a declared length, the endless body must be cut off before the sink has
            // received more than the limit.
            EXPECT_LE(sunk, 1u << 20);
        }
    }
}

TEST(HttpClientFailure, RefusedConnectionMeansNothingWasSent) {
    // Nothing listens on this port, so the connection is refused and the request can never have
    // been sent.
    const auto port = zorvek::testing::unused_loopback_port();
    const auto got = client_with_idle(1s).send(
        Request::post("http://127.0.0.1:" + std::to_string(port) + "/api", "{}"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind, FailureKind::NotConnected);
    EXPECT_FALSE(got.error().request_sent);
    EXPECT_FALSE(got.error().response.has_value());
}

TEST(HttpClientFailure, IdleTimeoutIsNotALimitOnTheWholeExchange) {
    // 12 chunks 200 ms apart take about 2.4 s, far longer than the 1 s idle timeout, and succeed.
    FaultServer fault(R"({"routes": {"/slow": [{"body_size": 1200, "chunk_size": 100, "chunk_delay_ms": 200}]}})");
    const auto start = Clock::now();
    const auto got = client_with_idle(1s).send(Request::get(fault.url("slow")));
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->body_bytes, 1200u);
    // Taking at least 2 s proves that the slow body really arrived over many idle-length gaps.
    EXPECT_GE(since(start), 2s);
}

// A listening socket whose accept queue is full: the kernel drops further connection attempts, so a
// client's connect neither succeeds nor fails. Its port is `port`.
struct FullListener {
    posix::UniqueFd listener;
    std::vector<posix::UniqueFd> queued;
    std::uint16_t port = 0;

    // The socket binds to port 0 on loopback, and getsockname then reads back the port the kernel
    // chose.
    FullListener() : listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.get(), 0) != 0 ||
            ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on a loopback port");
        }
        port = ntohs(address.sin_port);
        // Four non-blocking connects take up the backlog of 0. Their results are ignored because
        // they only need to be queued or pending.
        for (int i = 0; i < 4; ++i) {
            posix::UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            ::connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            queued.push_back(std::move(filler));
        }
        // This pause gives the kernel time to handle the fillers' handshakes before the test
        // connects.
        std::this_thread::sleep_for(100ms);
    }
};

TEST(HttpClientFailure, TotalTimeoutBoundsTheWholeExchange) {
    ClientOptions options;
    options.connect_timeout = 30s;
    options.idle_timeout = 30s;
    // The connect and idle limits are set to 30 s, so only the 800 ms total limit can end these
    // exchanges early.
    options.total_timeout = 800ms;
    const Client client = Client::create(options).value();

    // Chunks 200 ms apart keep the idle clock fresh for 2.4 s; the total timeout ends the exchange anyway,
    // after the request went out and the answer had begun.
    FaultServer fault(R"({"routes": {"/slow": [{"body_size": 1200, "chunk_size": 100, "chunk_delay_ms": 200}]}})");
    auto start = Clock::now();
    const auto slow = client.send(Request::post(fault.url("slow"), "{}"));
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error().kind, FailureKind::TimedOut) << slow.error().message;
    EXPECT_TRUE(slow.error().request_sent);
    EXPECT_TRUE(slow.error().response.has_value());
    EXPECT_GE(since(start), 800ms);
    // The upper bound of 2 s shows the exchange ended near 800 ms, not when the 2.4 s body
    // finished.
    EXPECT_LT(since(start), 2s);

    // A connection that never completes runs into the same limit with nothing sent.
    const FullListener full;
    start = Clock::now();
    const auto unconnected = client.send(Request::post("http://127.0.0.1:" + std::to_string(full.port) + "/api", "{}"));
    ASSERT_FALSE(unconnected.ok());
    // A connect cut off by the total limit counts as NotConnected, not TimedOut, because nothing
    // was sent.
    EXPECT_EQ(unconnected.error().kind, FailureKind::NotConnected) << unconnected.error().message;
    EXPECT_FALSE(unconnected.error().request_sent);
    EXPECT_GE(since(start), 800ms);
    EXPECT_LT(since(start), 2s);
}

TEST(HttpClientFailure, ASpeedFloorStopsATrickleThatKeepsTheIdleClockFresh) {
    ClientOptions options;
    options.connect_timeout = 5s;
    options.idle_timeout = 30s;
    // The floor is 1024 bytes per second, judged over a 1 s window.
    options.speed_floor = SpeedFloor{1024, 1s};
    const Client client = Client::create(options).value();
    FaultServer fault(R"({"routes": {
        "/trickle": [{"body_size": 100, "chunk_size": 1, "chunk_delay_ms": 200}],
        "/silent": [{"headers": [["Content-Length", "10"]], "stall_after_headers": true}],
        "/brisk": [{"body_size": 200000, "chunk_size": 16384, "chunk_delay_ms": 20}]
    }})");
    // A byte every 200 ms would take 20 s, and a silent body forever; both fall below 1 KiB/s.
    for (const char* path : {"trickle", "silent"}) {
        const auto start = Clock::now();
        const auto got = client.send(Request::get(fault.url(path)));
        ASSERT_FALSE(got.ok()) << path;
        EXPECT_EQ(got.error().kind, FailureKind::TimedOut) << path << ": " << got.error().message;
        EXPECT_TRUE(got.error().request_sent) << path;
        EXPECT_TRUE(got.error().response.has_value()) << path;
        // The lower bound sits a little under the 1 s window to allow for timing slack.
        EXPECT_GE(since(start), 900ms) << path;
        EXPECT_LT(since(start), 5s) << path;
    }
    // Far above the floor: arrives whole.
    const auto brisk = client.send(Request::get(fault.url("brisk")));
    ASSERT_TRUE(brisk.ok()) << brisk.error().message;
    EXPECT_EQ(brisk.value().body.size(), 200000u);
}

TEST(HttpClientFailure, ARequestsOwnTotalTimeoutReplacesTheClients) {
    // This client has no total limit of its own, so only the request's limit can cut the first
    // exchange.
    const Client client = client_with_idle(30s);
    FaultServer fault(R"({"routes": {
        "/slow": [{"body_size": 1200, "chunk_size": 100, "chunk_delay_ms": 200}]
    }})");
    Request limited = Request::get(fault.url("slow"));
    limited.total_timeout = 800ms;
    const auto start = Clock::now();
    const auto cut = client.send(limited);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().kind, FailureKind::TimedOut) << cut.error().message;
    // The message names the request's limit in milliseconds.
    EXPECT_EQ(cut.error().message, "the exchange took longer than 800 ms");
    EXPECT_GE(since(start), 800ms);
    EXPECT_LT(since(start), 2s);
    // The same client without it lets the body take its 2.4 s.
    const auto whole = client.send(Request::get(fault.url("slow")));
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole.value().body.size(), 1200u);
}

TEST(HttpClientFailure, SinkRefusalStopsTheExchange) {
    FaultServer fault(R"({"routes": {"/f": [{"body_size": 500000}]}})");
    TransferHooks hooks;
    hooks.sink = [](std::string_view) -> zorvek::Result<void, std::string> { return fail(std::string("disk full")); };
    const auto got = client_with_idle(2s).send(Request::get(fault.url("f")), hooks);
    ASSERT_FALSE(got.ok());
    // A sink's refusal keeps its own message and is told apart from network failures. The head is
    // already known at that point.
    EXPECT_EQ(got.error().kind, FailureKind::SinkFailed);
    EXPECT_EQ(got.error().message, "disk full");
    ASSERT_TRUE(got.error().response.has_value());
}

TEST(HttpClientFailure, AbortHookStopsWithinASecondWhetherDataFlowsOrNot) {
    FaultServer fault(R"({"routes": {
        "/endless": [{"endless": true, "chunk_size": 4096, "chunk_delay_ms": 5}],
        "/stall": [{"action": "stall"}]}})");
    const Client client = client_with_idle(30s);
    for (const char* path : {"endless", "stall"}) {
        // The flag is atomic because another thread writes it while `send` reads it through the
        // hook.
        std::atomic<bool> abort{false};
        TransferHooks hooks;
        hooks.should_abort = [&] { return abort.load(); };
        hooks.sink = [](std::string_view) -> zorvek::Result<void, std::string> { return {}; };
        std::thread aborter([&] {
            std::this_thread::sleep_for(300ms);
            abort = true;
        });
        const auto start = Clock::now();
        const auto got = client.send(Request::get(fault.url(path)), hooks);
        // The thread is joined before any ASSERT can return early. Destroying a thread that is
        // still joinable would call std::terminate.
        aborter.join();
        ASSERT_FALSE(got.ok()) << path;
        EXPECT_EQ(got.error().kind, FailureKind::Aborted) << path;
        // The flag is set at 300 ms, so 1300 ms allows about one second for the hook to take
        // effect. The stall case shows this happens even when no data arrives.
        EXPECT_LT(since(start), 1300ms) << path;
    }
}

}  // namespace
}  // namespace zorvek::http
