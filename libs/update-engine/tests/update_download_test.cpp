// Ranged downloads into real files from nginx and the fault server on 127.0.0.1.
#include "zorvek/update/update_download.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "engine_test_support.hpp"
#include "zorvek/common/posix_file.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/testing/test_servers.hpp"
#include "zorvek/update/update_http_requests.hpp"
#include "zorvek/update/update_urls.hpp"

namespace zorvek::update {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::expect_error;
using zorvek::testing::FaultServer;
using zorvek::testing::NginxServer;
using zorvek::testing::read_file;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// Takes the built client with `.value()`, so these tests expect the build to succeed for every
// loopback base URL they use.
UpdateHttpClient client_for(const std::string& base_url, std::uint64_t timeout_seconds = 5) {
    return build_update_http_client(base_url, timeout_seconds, core::development_origin_policy()).value();
}

// Resolves a path against the client's base URL; every path passed here has no leading slash, such
// as "game/file.bin".
url::Url at(const UpdateHttpClient& client, std::string_view path) { return resolve_artifact_url(client, path).value(); }

// The bytes the fault server sends for "body_size" and "endless": 0, 1, ... 255, 0, 1, ...
std::string pattern(std::size_t size) {
    // Each byte is its index modulo 256, so a prefix of the pattern is itself a pattern: byte 256
    // is 0 again and byte 300 is 44, and `pattern(n)` can check any kept prefix.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    return bytes;
}

// A destination file opened for appending, as the downloader opens a partial file.
class Destination {
public:
    // The existing bytes are written before the descriptor is opened with O_APPEND, so each write
    // by the downloader lands after them: "held" followed by a 5000-byte body gives 5004 bytes.
    Destination(const TempFolder& folder, std::string_view existing, std::string_view name = "file.part")
        : path_(folder / name) {
        write_file(path_, existing);
        fd_ = posix::open_retrying(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    int fd() const { return fd_.get(); }
    // Reads the file back through its path, so it sees everything written through `fd()`.
    std::string content() const { return read_file(path_); }

private:
    std::filesystem::path path_;
    posix::UniqueFd fd_;
};

// The fixture serves a 300000-byte pattern file at game/file.bin from `root_` and keeps the
// destinations apart in `work_`.
class UpdateDownloadNginx : public ::testing::Test {
protected:
    UpdateDownloadNginx() {
        std::filesystem::create_directories(root_ / "game");
        write_file(root_ / "game/file.bin", file_);
    }
    TempFolder root_;
    TempFolder work_;
    // 300000 bytes, so the last byte is at offset 299999 and a range starting at 300000 begins
    // past the end.
    const std::string file_ = pattern(300000);
    NginxServer server_{root_.path()};
    // Members are built in declaration order, so `server_` exists before `client_` reads its base
    // URL; moving `client_` above `server_` would read an unbuilt server.
    UpdateHttpClient client_ = client_for(server_.base_url());
    CancellationToken token_;
};

TEST_F(UpdateDownloadNginx, WholeAndRangedDownloadsAppendToTheDestination) {
    {
        // With no start, no Range header is sent; nginx answers 200, the range counts as not
        // honoured, and all 300000 bytes go into the empty file.
        Destination whole(work_, "");
        const auto got = download_artifact_range(client_, at(client_, "game/file.bin"), std::nullopt, whole.fd(),
                                                 file_.size(), token_);
        ASSERT_TRUE(got.ok()) << got.error().diagnostic_message;
        EXPECT_EQ(got->status, 200);
        EXPECT_FALSE(got->range_honoured);
        EXPECT_EQ(got->bytes_written, file_.size());
        EXPECT_TRUE(whole.content() == file_);
    }
    // The destination already holds the first 1000 bytes; asking from 1000 brings a 206 with the
    // other 299000, and appending them rebuilds the exact file.
    Destination partial(work_, file_.substr(0, 1000));
    const auto got =
        download_artifact_range(client_, at(client_, "game/file.bin"), 1000, partial.fd(), file_.size(), token_);
    ASSERT_TRUE(got.ok()) << got.error().diagnostic_message;
    EXPECT_EQ(got->status, 206);
    EXPECT_TRUE(got->range_honoured);
    EXPECT_EQ(got->bytes_written, file_.size() - 1000);
    EXPECT_TRUE(partial.content() == file_);

    // The access log shows what went over the wire: the first request had no Range, the second
    // asked for "bytes=1000-".
    const auto log = server_.wait_for_access_log(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].range, std::nullopt);
    EXPECT_EQ(log[1].range, "bytes=1000-");
}

// Each case must leave "kept" untouched, so the status is judged before any byte reaches the
// destination.
TEST_F(UpdateDownloadNginx, StatusesOtherThan200And206AreRefusedWithoutWriting) {
    const struct {
        const char* path;
        std::optional<std::uint64_t> start;
        const char* diagnostic;
    } cases[] = {
        {"game/file.bin", 300000, "HTTP status 416"},
        {"game/missing.bin", std::nullopt, "HTTP status 404"},
    };
    // A start of 300000 is past the last byte, so nginx answers 416; the missing path answers 404.
    for (const auto& c : cases) {
        Destination destination(work_, "kept");
        const auto got = download_artifact_range(client_, at(client_, c.path), c.start, destination.fd(), file_.size(),
                                                 token_);
        ASSERT_FALSE(got.ok()) << c.path;
        expect_error(got.error(), core::ErrorKind::UpdateServerUnavailable, "Update server returned an error.",
                     c.diagnostic, "http.download", true);
        EXPECT_EQ(destination.content(), "kept");
    }
}

TEST_F(UpdateDownloadNginx, AFileLargerThanExpectedIsRefusedBeforeItsBodyIsWritten) {
    // nginx declares 300000 bytes; the plan expects 299999.
    for (const std::optional<std::uint64_t> start : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(10)}) {
        Destination destination(work_, "");
        const auto got = download_artifact_range(client_, at(client_, "game/file.bin"), start, destination.fd(),
                                                 file_.size() - 1, token_);
        ASSERT_FALSE(got.ok());
        expect_error(got.error(), core::ErrorKind::UpdateServerUnavailable, "Update server request failed.",
                     "HTTP request failed", "http.request", true);
        // The expected size shrinks by the start. With start 10, nginx declares 300000 - 10 =
        // 299990 bytes against 299999 - 10 = 299989 expected. Without a start it declares 300000
        // against 299999.
        const std::string expected = start ? "299989" : "299999";
        EXPECT_EQ(got.error().source_message,
                  "the answer declares a body of " + std::to_string(file_.size() - start.value_or(0)) +
                      " bytes, more than the " + expected + " bytes expected");
        // The refusal rests on the declared length, so none of the body is written.
        EXPECT_EQ(destination.content(), "");
    }
}

TEST(UpdateDownload, RangeAnswersTheServerChooses) {
    const std::string body = pattern(5000);
    // "ignored" answers 200 with the whole body whatever was asked. "unasked" answers 206 to any
    // request. "partial-too-long" sends 5000 bytes with no declared length. "created" answers 201.
    FaultServer fault(R"({"routes": {
        "/ignored": [{"body_size": 5000}],
        "/unasked": [{"status": 206, "body_size": 5000}],
        "/partial-too-long": [{"status": 206, "body_size": 5000, "content_length": false}],
        "/created": [{"status": 201, "body_size": 5000}]
    }})");
    const UpdateHttpClient client = client_for(fault.base_url());
    const CancellationToken token;
    TempFolder work;
    const struct {
        const char* path;
        std::optional<std::uint64_t> start;
        int status;  // 0: refused
        bool honoured;
        const char* source;
    } cases[] = {
        // Range ignored: the whole file comes after what the destination held.
        {"ignored", 4000, 200, false, nullptr},
        // 206 to a request without a range is accepted, and not honoured.
        {"unasked", std::nullopt, 206, false, nullptr},
        // A partial answer may bring at most the bytes after the start.
        {"partial-too-long", 4000, 0, false, "the answer's body exceeds the 1000 bytes expected"},
        {"created", std::nullopt, 0, false, nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts from the 4 bytes "held", so any write shows as growth past them.
        Destination destination(work, "held");
        const auto got = download_artifact_range(client, at(client, c.path), c.start, destination.fd(), body.size(), token);
        if (c.status != 0) {
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().diagnostic_message;
            EXPECT_EQ(got->status, c.status) << c.path;
            EXPECT_EQ(got->range_honoured, c.honoured) << c.path;
            EXPECT_EQ(got->bytes_written, body.size()) << c.path;
            EXPECT_TRUE(destination.content() == "held" + body) << c.path;
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.path;
        if (c.source != nullptr) {
            EXPECT_EQ(got.error().operation, "http.request");
            EXPECT_EQ(got.error().source_message, c.source);
            // For "partial-too-long", the limit is 5000 expected minus start 4000, which is 1000.
            // With no declared length the excess is found while streaming, so at most 1000 bytes
            // may follow "held".
            EXPECT_LE(destination.content().size(), 4u + 1000) << "nothing past the limit is written";
        } else {
            EXPECT_EQ(got.error().diagnostic_message, "HTTP status 201");
            EXPECT_EQ(got.error().operation, "http.download");
            // A 201 is refused before writing, like the statuses in the nginx test.
            EXPECT_EQ(destination.content(), "held");
        }
    }
    // Each case makes exactly one request, so there are four in all. Only the first two are
    // checked for their Range header: the 4000 start was sent, and no start means no header.
    const auto requests = fault.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].range, "bytes=4000-");
    EXPECT_EQ(requests[1].range, std::nullopt);
}

TEST(UpdateDownload, AnEndlessBodyNeverFillsTheDisk) {
    FaultServer fault(R"({"routes": {"/endless": [{"endless": true, "content_length": false}]}})");
    const UpdateHttpClient client = client_for(fault.base_url());
    TempFolder work;
    Destination destination(work, "");
    // The expected size of 1 << 20 is 1048576 bytes. The endless body declares no length, so the
    // limit is enforced on the bytes as they stream, and the file never holds more than that.
    const auto got = download_artifact_range(client, at(client, "endless"), std::nullopt, destination.fd(), 1 << 20,
                                             CancellationToken());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().operation, "http.request");
    EXPECT_EQ(got.error().source_message, "the answer's body exceeds the 1048576 bytes expected");
    EXPECT_LE(destination.content().size(), 1u << 20);
}

TEST(UpdateDownload, CancellationStopsAFileMidwayAndKeepsItsBytes) {
    // A body that arrives steadily (about 8 MB a second) and would take minutes to end.
    FaultServer fault(R"({"routes": {"/big": [{"endless": true, "chunk_size": 65536, "chunk_delay_ms": 8}]}})");
    // A 30 s timeout leaves the cancel as the only thing that can end this transfer within the
    // test.
    const UpdateHttpClient client = client_for(fault.base_url(), 30);
    TempFolder work;
    Destination destination(work, "");
    const CancellationToken service_token;
    // Written on the canceller thread and read after the join on this one.
    std::atomic<Clock::time_point> cancelled_at{};
    std::thread canceller([&] {
        // 700 ms lets some chunks arrive first, so the kept file is not empty.
        std::this_thread::sleep_for(700ms);
        cancelled_at = Clock::now();
        service_token.cancel();
    });
    const auto got =
        download_artifact_range(client, at(client, "big"), std::nullopt, destination.fd(), 600000000, service_token);
    const auto stopped_at = Clock::now();
    canceller.join();
    ASSERT_FALSE(got.ok());
    expect_error(got.error(), core::ErrorKind::UpdatePlanning, "Update operation was cancelled.",
                 "operation cancelled through cancellation [REDACTED]", "download.cancel", true);
    // The cancel must end the transfer within 1 s of being requested, not at the next chunk
    // boundary after a long wait.
    EXPECT_LT(stopped_at - cancelled_at.load(), 1s);
    const auto kept = destination.content();
    EXPECT_GT(kept.size(), 0u);
    // What was written before the cancel stays as a prefix of the pattern, neither truncated nor
    // reordered.
    EXPECT_TRUE(kept == pattern(kept.size())) << "the bytes are kept as they came";
    // A cancelled download is not retried.
    EXPECT_EQ(fault.requests().size(), 1u);
}

TEST(UpdateDownload, TheRequestTimeoutStopsStallsNotSlowFiles) {
    FaultServer fault(R"({"routes": {
        "/slow": [{"body_size": 6000, "chunk_size": 500, "chunk_delay_ms": 200}],
        "/stall": [{"headers": [["Content-Length", "100"]], "stall_after_headers": true}],
        "/trickle": [{"body_size": 100, "chunk_size": 1, "chunk_delay_ms": 1000}]
    }})");
    // A timeout of 1 s sets both the idle limit and the window over which the speed floor is
    // judged.
    const UpdateHttpClient client = client_for(fault.base_url(), 1);
    TempFolder work;

    // About 2.4 s in all, more than twice the 1 s timeout, with never a second without data and always
    // above the floor of 1 KiB/s.
    Destination slow(work, "", "slow.part");
    // 12 chunks of 500 bytes with 200 ms between them: about 2500 B/s, with no gap near 1 s.
    const auto arrived =
        download_artifact_range(client, at(client, "slow"), std::nullopt, slow.fd(), 6000, CancellationToken());
    ASSERT_TRUE(arrived.ok()) << arrived.error().source_message.value_or("");
    EXPECT_TRUE(slow.content() == pattern(6000));

    Destination destination(work, "");
    const auto start = Clock::now();
    // The headers promise 100 bytes, then nothing more comes.
    const auto stalled = download_artifact_range(client, at(client, "stall"), std::nullopt, destination.fd(), 100,
                                                 CancellationToken());
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.error().operation, "http.request");
    // The idle timeout and the speed floor both run out after the same second; either may tell.
    const std::string stall_source = stalled.error().source_message.value_or("");
    EXPECT_TRUE(stall_source == "no data arrived for 1000 ms" || stall_source.find("too slow") != std::string::npos)
        << stall_source;
    // The 3 s bound shows that only one attempt waited out the stall.
    EXPECT_LT(Clock::now() - start, 3s) << "a stalled body is not retried";

    // A byte a second never lets the idle timeout fire; the floor of 1 KiB/s over the 1 s timeout does.
    Destination trickled(work, "", "trickle.part");
    const auto trickle_start = Clock::now();
    // 100 bytes at one per second is 1 B/s and would take 100 s; each gap is 1000 ms.
    const auto slowed = download_artifact_range(client, at(client, "trickle"), std::nullopt, trickled.fd(), 100,
                                                CancellationToken());
    ASSERT_FALSE(slowed.ok());
    expect_error(slowed.error(), core::ErrorKind::UpdateServerUnavailable, "Update server request failed.",
                 "HTTP request failed", "http.request", true);
    EXPECT_NE(slowed.error().source_message.value_or("").find("too slow"), std::string::npos)
        << slowed.error().source_message.value_or("");
    EXPECT_LT(Clock::now() - trickle_start, 4s) << "a trickled body is not retried";
    // The bytes that came before the failure are kept as a prefix of the pattern.
    EXPECT_TRUE(trickled.content() == pattern(trickled.content().size())) << "what came is kept";
}

// A server that sends 5,400 bytes, then nothing for 5.5 s, over and over: about 980 B/s, below the floor
// of 1 KiB/s, though every stretch of a few seconds holds a burst (which is what a floor averaged over a
// few seconds only, then started again, never catches). With a request timeout of 6 s, a file and a
// manifest sent that way end within twice the timeout, while a file sent steadily at four times the floor
// for longer than the timeout arrives whole. The three run side by side.
TEST(UpdateDownload, TheSpeedFloorHoldsAgainstBurstsAndPassesASteadyLink) {
    // "bursts" sends 5 chunks of 5400 bytes 5.5 s apart, about 22 s in all. "steady" sends 9
    // chunks of 4096 bytes 1 s apart, about 4096 B/s, taking about 8 to 9 s, longer than the 6 s
    // timeout.
    FaultServer fault(R"({"routes": {
        "/bursts": [{"body_size": 27000, "chunk_size": 5400, "chunk_delay_ms": 5500}],
        "/steady": [{"body_size": 36864, "chunk_size": 4096, "chunk_delay_ms": 1000}]
    }})");
    constexpr std::uint64_t kTimeoutSeconds = 6;
    TempFolder work;
    // Runs a transfer and returns its outcome with the time it took.
    const auto timed = [](auto&& transfer) {
        const auto start = Clock::now();
        auto outcome = transfer();
        return std::make_pair(std::move(outcome), Clock::now() - start);
    };
    // Each task builds its own client. The three run at once, so the test lasts about as long as
    // its slowest transfer.
    auto burst_file = std::async(std::launch::async, [&] {
        const UpdateHttpClient client = client_for(fault.base_url(), kTimeoutSeconds);
        // The Destination lives inside the task, so its descriptor stays open until the download
        // returns.
        const Destination destination(work, "", "bursts.part");
        return timed([&] {
            return download_artifact_range(client, at(client, "bursts"), std::nullopt, destination.fd(), 27000,
                                           CancellationToken());
        });
    });
    auto burst_manifest = std::async(std::launch::async, [&] {
        const UpdateHttpClient client = client_for(fault.base_url(), kTimeoutSeconds);
        return timed([&] { return http_get_manifest(client, at(client, "bursts")); });
    });
    auto steady_file = std::async(std::launch::async, [&] {
        const UpdateHttpClient client = client_for(fault.base_url(), kTimeoutSeconds);
        const Destination destination(work, "", "steady.part");
        auto outcome = timed([&] {
            return download_artifact_range(client, at(client, "steady"), std::nullopt, destination.fd(), 36864,
                                           CancellationToken());
        });
        // Reads the file back while the task's Destination still exists.
        return std::make_pair(std::move(outcome), destination.content());
    });

    const auto [file, file_took] = burst_file.get();
    ASSERT_FALSE(file.ok()) << "the bursts arrived whole";
    expect_error(file.error(), core::ErrorKind::UpdateServerUnavailable, "Update server request failed.",
                 "HTTP request failed", "http.request", true);
    EXPECT_NE(file.error().source_message.value_or("").find("too slow"), std::string::npos)
        << file.error().source_message.value_or("");
    // At least 6 s: the burst link is not judged before a whole timeout window has passed.
    EXPECT_GE(file_took, std::chrono::seconds(kTimeoutSeconds)) << "judged before a whole window had passed";
    EXPECT_LT(file_took, std::chrono::seconds(2 * kTimeoutSeconds));

    const auto [manifest, manifest_took] = burst_manifest.get();
    ASSERT_FALSE(manifest.ok()) << "the bursts arrived whole";
    EXPECT_EQ(manifest.error().operation, "http.request");
    EXPECT_NE(manifest.error().source_message.value_or("").find("too slow"), std::string::npos)
        << manifest.error().source_message.value_or("");
    EXPECT_LT(manifest_took, std::chrono::seconds(2 * kTimeoutSeconds));

    const auto [steady, steady_bytes] = steady_file.get();
    ASSERT_TRUE(steady.first.ok()) << steady.first.error().source_message.value_or("");
    EXPECT_EQ(steady.first->bytes_written, 36864u);
    // Over 6 s, so the steady file passed at least one full window and the floor held.
    EXPECT_GT(steady.second, std::chrono::seconds(kTimeoutSeconds)) << "the steady file outlasted one window";
    EXPECT_TRUE(steady_bytes == pattern(36864));
    // Three requests for three transfers means none of them was tried again.
    EXPECT_EQ(fault.requests().size(), 3u) << "a body that falls below the floor is not tried again";
}

TEST(UpdateDownload, AnUnwritableDestinationFailsAsARequestFailure) {
    FaultServer fault(R"({"routes": {"/file": [{"body_size": 100}]}})");
    const UpdateHttpClient client = client_for(fault.base_url());
    // Every write to /dev/full fails with ENOSPC, so the download fails at its first write.
    const auto full = posix::open_retrying("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(full.valid());
    const auto unwritable =
        download_artifact_range(client, at(client, "file"), std::nullopt, full.get(), 100, CancellationToken());
    ASSERT_FALSE(unwritable.ok());
    expect_error(unwritable.error(), core::ErrorKind::UpdateServerUnavailable, "Update server request failed.",
                 "HTTP request failed", "http.request", true);
    // The write error is reported as a request failure, carrying the system's message for ENOSPC.
    EXPECT_EQ(unwritable.error().source_message, "cannot write the download destination: No space left on device");
}

}  // namespace
}  // namespace zorvek::update
