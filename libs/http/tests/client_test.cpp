// The client against real servers on 127.0.0.1: nginx for ordinary answers, the fault server for the rest.
#include "zorvek/http/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::http {
namespace {

using zorvek::testing::FaultServer;
using zorvek::testing::NginxServer;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// Both timeouts are set to 5 s, so a server that stops answering fails the test rather than
// hanging it.
Client make_client() {
    ClientOptions options;
    options.connect_timeout = std::chrono::seconds(5);
    options.idle_timeout = std::chrono::seconds(5);
    auto client = Client::create(options);
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
}

// Produces a repeatable byte sequence that includes zero bytes. A body that was cut at a NUL or
// had chunks reordered would not compare equal.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }
    return bytes;
}

class HttpClientNginx : public ::testing::Test {
protected:
    HttpClientNginx() {
        std::filesystem::create_directories(root_.path() / "game");
        write_file(root_ / "game/latest.json", R"({"latest_version":"1.0.0"})");
        write_file(root_ / "game/big.bin", big_);
    }
    TempFolder root_;
    // The size is 17 bytes past 3 MiB, so the body does not end on a round boundary.
    const std::string big_ = pattern(3 * 1024 * 1024 + 17);
    // This is declared after root_ because members are built in declaration order, so the folder
    // exists when the server is given its path.
    NginxServer server_{root_.path()};
    Client client_ = make_client();
};

TEST_F(HttpClientNginx, GetHeadAndStatusesAreAnswers) {
    const auto got = client_.send(Request::get(server_.url("game/latest.json")));
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, R"({"latest_version":"1.0.0"})");
    // With no sink, the whole body is kept in `body`, and body_bytes counts exactly those bytes.
    EXPECT_EQ(got->body_bytes, got->body.size());
    EXPECT_EQ(find_header(got->headers, "content-type"), "application/json");

    const auto head = client_.send(Request::head(server_.url("game/big.bin")));
    ASSERT_TRUE(head.ok()) << head.error().message;
    EXPECT_EQ(head->status, 200);
    // A HEAD answer has no body, but its Content-Length still states the size that a GET would
    // return.
    EXPECT_EQ(head->body_bytes, 0u);
    EXPECT_EQ(declared_content_length(head->headers), big_.size());

    const auto missing = client_.send(Request::get(server_.url("game/missing.json")));
    // An error status is still a successful exchange; only the status tells it apart.
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status, 404);

    Request ranged = Request::get(server_.url("game/big.bin"));
    // The open-ended range asks for byte 100 to the end, so the answer should be 206 with the rest
    // of the file.
    ranged.headers = {{"Range", "bytes=100-"}};
    const auto partial = client_.send(ranged);
    ASSERT_TRUE(partial.ok());
    EXPECT_EQ(partial->status, 206);
    EXPECT_EQ(partial->body, big_.substr(100));

    const auto log = server_.wait_for_access_log(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].method, "HEAD");
    EXPECT_EQ(log[3].range, "bytes=100-");
    // Every request had a connection of its own.
    EXPECT_EQ(log[0].connection + 1, log[1].connection);
    EXPECT_NE(log[2].connection, log[3].connection);
}

TEST_F(HttpClientNginx, SinkReceivesTheBodyInBoundedChunksAndNothingIsKept) {
    std::string received;
    std::size_t largest_chunk = 0;
    std::uint64_t last_progress = 0;
    TransferHooks hooks;
    hooks.sink = [&](std::string_view chunk) -> zorvek::Result<void, std::string> {
        received.append(chunk);
        largest_chunk = std::max(largest_chunk, chunk.size());
        return {};
    };
    hooks.on_progress = [&](std::uint64_t bytes, std::optional<std::uint64_t> declared) {
        // Progress must rise strictly with every call. Every call reports the declared length,
        // here the full file size.
        EXPECT_GT(bytes, last_progress);
        EXPECT_EQ(declared, big_.size());
        last_progress = bytes;
    };
    const auto got = client_.send(Request::get(server_.url("game/big.bin")), hooks);
    ASSERT_TRUE(got.ok()) << got.error().message;
    // When a sink is given, the body goes only to the sink. `body` stays empty while body_bytes
    // still counts every byte.
    EXPECT_TRUE(got->body.empty());
    EXPECT_EQ(got->body_bytes, big_.size());
    EXPECT_EQ(last_progress, big_.size());
    // EXPECT_TRUE is used instead of EXPECT_EQ so a failure does not print two 3 MiB strings.
    EXPECT_TRUE(received == big_);
    EXPECT_LE(largest_chunk, 256u * 1024);
}

TEST_F(HttpClientNginx, MaxBodyBytesAdmitsABodyOfExactlyThatSize) {
    Request request = Request::get(server_.url("game/big.bin"));
    // This tests the boundary: a limit equal to the body size is accepted, and one byte less is
    // refused as BodyTooLarge.
    request.max_body_bytes = big_.size();
    EXPECT_TRUE(client_.send(request).ok());
    request.max_body_bytes = big_.size() - 1;
    const auto refused = client_.send(request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, FailureKind::BodyTooLarge);
}

TEST(HttpClient, RequestHeadersAndPostBodyArriveAsGiven) {
    FaultServer fault(R"({"routes": {"/api": [{"status": 201, "body": "{\"ok\":true}"}]}})");
    Request request = Request::post(fault.url("api"), R"({"login":"player","blob":"\u00e9"})");
    // The space in "a b" checks that a header value is sent as a single piece.
    request.headers = {{"Content-Type", "application/json"}, {"X-Trace", "a b"}};
    const auto got = make_client().send(request);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->status, 201);
    EXPECT_EQ(got->body, R"({"ok":true})");
    const auto requests = fault.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, request.body);
    const auto& lines = requests[0].header_lines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Type: application/json"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "X-Trace: a b"), lines.end());
}

TEST(HttpClient, SkippingTheBodyOnSeeingTheHeadEndsTheExchange) {
    // The body never ends, so only skipping it lets the exchange return.
    FaultServer fault(R"({"routes": {"/endless": [{"status": 404, "endless": true}]}})");
    bool sink_called = false;
    TransferHooks hooks;
    hooks.on_headers = [](const ResponseHead& head) {
        // Skip is chosen from the head alone, before any body byte is read.
        return head.status == 404 ? BodyDecision::Skip : BodyDecision::Receive;
    };
    hooks.sink = [&](std::string_view) -> zorvek::Result<void, std::string> {
        sink_called = true;
        return {};
    };
    const auto got = make_client().send(Request::get(fault.url("endless")), hooks);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->status, 404);
    EXPECT_TRUE(got->body_skipped);
    EXPECT_EQ(got->body_bytes, 0u);
    EXPECT_FALSE(sink_called);
}

TEST(HttpClient, RedirectsAreReturnedNotFollowed) {
    FaultServer target(R"({"routes": {"/x": [{"body": "moved here"}]}})");
    // The Location header points at a second server. A connection count of zero on that server
    // proves the redirect was not followed.
    FaultServer fault(R"({"routes": {"/old": [{"status": 302, "headers": [["Location", ")" + target.url("x") +
                      R"("]], "body": "see elsewhere"}]}})");
    const auto got = make_client().send(Request::get(fault.url("old")));
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->status, 302);
    EXPECT_EQ(find_header(got->headers, "location"), target.url("x"));
    EXPECT_EQ(target.connections(), 0u);
}

TEST(HttpClient, HeadFieldsComeAsSentEvenWhenContentLengthIsNotANumber) {
    FaultServer fault(R"({"routes": {
        "/abc": [{"headers": [["Content-Length", "abc"]]}],
        "/folded": [{"headers": [["X-Folded", "one\r\n  two"], ["Content-Length", "+12"]]}]}})");
    const Client client = make_client();
    const auto abc = client.send(Request::head(fault.url("abc")));
    ASSERT_TRUE(abc.ok()) << abc.error().message;
    // The client does not reject a non-numeric Content-Length; the field is passed through as
    // text.
    EXPECT_EQ(find_header(abc->headers, "Content-Length"), "abc");
    const auto folded = client.send(Request::head(fault.url("folded")));
    ASSERT_TRUE(folded.ok()) << folded.error().message;
    EXPECT_EQ(find_header(folded->headers, "x-folded"), "one two");
    // "+12" is kept as sent, even though declared_content_length would reject it.
    EXPECT_EQ(find_header(folded->headers, "content-length"), "+12");
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
    const Client client = make_client();
    // Every other scheme is refused before any connection is made. This is reported as
    // NotConnected with nothing sent.
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/x", "dict://127.0.0.1/x"}) {
        const auto refused = client.send(Request::get(url));
        ASSERT_FALSE(refused.ok()) << url;
        EXPECT_EQ(refused.error().kind, FailureKind::NotConnected) << url;
        EXPECT_FALSE(refused.error().request_sent) << url;
    }
}

TEST(HttpClient, ResolvePinsSendAHostNameToTheGivenAddress) {
    FaultServer fault(R"({"routes": {"/pinned": [{"body": "pinned"}]}})");
    // The .test top-level domain is reserved, so this name resolves only through the pin.
    const std::string url = "http://updates.zorvek.test:" + std::to_string(fault.port()) + "/pinned";
    ClientOptions options;
    options.resolve = {{"updates.zorvek.test", fault.port(), {"127.0.0.1"}}};
    const auto pinned = Client::create(options).value().send(Request::get(url));
    ASSERT_TRUE(pinned.ok()) << pinned.error().message;
    EXPECT_EQ(pinned->body, "pinned");

    // Without the pin the name does not resolve, and nothing was sent.
    const auto unpinned = make_client().send(Request::get(url));
    ASSERT_FALSE(unpinned.ok());
    EXPECT_EQ(unpinned.error().kind, FailureKind::NotConnected);
    // The server saw exactly one request, the pinned one.
    EXPECT_EQ(fault.requests().size(), 1u);
}

}  // namespace
}  // namespace zorvek::http
