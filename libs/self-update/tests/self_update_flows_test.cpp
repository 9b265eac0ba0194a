// The check and install flows of the launcher's own update against local feed servers.
#include "zorvek/selfupdate/self_update_flows.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "self_update_test_support.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::selfupdate {
namespace {

using testing::fault_server_pattern;
using testing::feed_json;
using testing::folder_names;
using testing::json_quote;
using testing::make_key;
using testing::read_file;
using testing::RecordedEvents;
using testing::sign_file;
using testing::TempFolder;
using testing::TestKey;
using testing::write_file;
using zorvek::testing::FaultServer;
using zorvek::testing::NginxServer;

using Order = std::vector<std::string>;

// A fault-server answer with `body` as its JSON-quoted text.
std::string answer_with_body(std::string_view body, int status = 200) {
    // The status is a JSON number and the body a quoted string, so any feed text can be served
    // unchanged.
    return R"({"status": )" + std::to_string(status) + R"(, "body": )" + json_quote(body) + "}";
}

// Keys made at test time, an "installed launcher" (a copy of the older probe program) in a folder of
// its own, and runs of the flows in development mode against a feed at a given endpoint.
class SelfUpdateFlows : public ::testing::Test {
protected:
    // Each test gets a fresh key in keys_ and a copy of the old probe program as the installed
    // launcher. old_bytes_ lets expect_launcher_untouched compare the file byte for byte.
    void SetUp() override {
        key_ = make_key(keys_.path());
        std::filesystem::create_directories(install_ / "bin");
        executable_ = install_ / "bin" / "zorvek-launcher";
        std::filesystem::copy_file(ZORVEK_PROBE_OLD, executable_);
        old_bytes_ = read_file(executable_);
    }

    // Development mode lets the key and endpoint variables override the packaged settings, so the
    // test key and the local server are used. A set key variable takes precedence over any key
    // file under repository_root.
    SelfUpdateRun run_for(const std::string& endpoint) {
        SelfUpdateRun run;
        run.launcher_version = "0.1.3";
        run.sources.development_mode = true;
        run.sources.key_variable = key_.public_text();
        run.sources.endpoint_variable = endpoint;
        run.sources.repository_root = keys_.path();
        run.sources.limits = limits_;
        run.executable = executable_;
        run.events = &events_;
        // The restart is counted, not performed, so a test can assert exactly one restart after a
        // good install and none after a failure.
        run.restart = [this] { ++restarts_; };
        return run;
    }

    // The .minisig text of `bytes` under the test key.
    std::string signature_of(std::string_view bytes) {
        // Each call signs a freshly numbered file, so several signatures in one test never
        // overwrite each other's payload.
        const auto file = keys_ / ("payload-" + std::to_string(++signed_));
        write_file(file, bytes);
        return sign_file(key_, file);
    }

    // A payload server that gives, for each (NAME, ANSWER), the answer at /NAME, and a feed server whose
    // /NAME.json offers 0.2.0 for linux-x86_64 from it; every feed carries `payload_signature` (a
    // .minisig text).
    struct FeedSite {
        std::unique_ptr<FaultServer> payload;
        std::unique_ptr<FaultServer> feed;
        std::string feed_url(const std::string& name = "payload") const { return feed->url(name + ".json"); }
        std::string payload_url(const std::string& name = "payload") const { return payload->url(name); }
    };
    // Both servers get one route per name. Each feed route answers 200 with a feed whose url is
    // the payload server's route of the same name, so every case has its own feed endpoint while
    // all share one signature.
    FeedSite feed_site(const std::vector<std::pair<std::string, std::string>>& payloads,
                       const std::string& payload_signature) {
        FeedSite site;
        std::string payload_routes;
        for (const auto& [name, answer] : payloads) {
            // The routes are joined into a JSON object by hand, and only the first goes in without
            // a leading comma.
            payload_routes += (payload_routes.empty() ? "" : ", ") + json_quote("/" + name) + ": [" + answer + "]";
        }
        site.payload = std::make_unique<FaultServer>(R"({"routes": {)" + payload_routes + "}}");
        std::string feed_routes;
        for (const auto& [name, answer] : payloads) {
            // The payload server must already exist here, because the feed text embeds its
            // address.
            const std::string feed = feed_json("0.2.0", "linux-x86_64", site.payload_url(name), payload_signature);
            feed_routes += (feed_routes.empty() ? "" : ", ") + json_quote("/" + name + ".json") + ": [" +
                           answer_with_body(feed) + "]";
        }
        site.feed = std::make_unique<FaultServer>(R"({"routes": {)" + feed_routes + "}}");
        return site;
    }
    FeedSite feed_site(const std::string& payload_answer, const std::string& payload_signature) {
        // The single-payload form serves everything under the name "payload", which matches the
        // defaults of feed_url and payload_url.
        return feed_site({{"payload", payload_answer}}, payload_signature);
    }

    // The launcher folder holds the launcher as it was and nothing else (no staged file left behind).
    void expect_launcher_untouched() {
        EXPECT_EQ(read_file(executable_), old_bytes_);
        EXPECT_EQ(folder_names(install_ / "bin"), Order{"zorvek-launcher"});
        EXPECT_EQ(restarts_, 0);
    }

    TempFolder keys_;
    TempFolder install_;
    TestKey key_;
    TransferLimits limits_;
    std::filesystem::path executable_;
    std::string old_bytes_;
    RecordedEvents events_;
    int restarts_ = 0;
    int signed_ = 0;
};

TEST_F(SelfUpdateFlows, NothingNewerMeansUpToDateAndNoInstall) {
    const std::string older = feed_json("0.1.2", "linux-x86_64", "https://x.example/l", signature_of("x"));
    FaultServer server(R"({"routes": {"/none.json": [{"status": 204}], "/older.json": [)" + answer_with_body(older) +
                       "]}}");
    for (const char* path : {"none.json", "older.json"}) {
        SCOPED_TRACE(path);
        // The events are reset for every round, so the order reflects one call only.
        events_ = RecordedEvents();
        // A 204 with no body and a feed offering an older version both count as up to date.
        auto checked = run_launcher_update_check(run_for(server.url(path)));
        ASSERT_TRUE(checked.ok()) << checked.error();
        EXPECT_EQ(checked.value(), self_update_status("0.1.3", "up_to_date", std::nullopt, "Launcher atualizado."));
        EXPECT_EQ(events_.order, (Order{"status:checking", "status:up_to_date"}));
        EXPECT_EQ(events_.statuses.back(), checked.value());

        events_ = RecordedEvents();
        auto installed = run_launcher_update_install(run_for(server.url(path)));
        ASSERT_FALSE(installed.ok());
        // An install with nothing to install is an error, and no events are emitted for it.
        EXPECT_EQ(installed.error(), "SELF_UPDATE_NOT_AVAILABLE: Launcher atualizado.");
        EXPECT_TRUE(events_.order.empty());
    }
    const auto requests = server.requests();
    // Two paths, each fetched by one check and one install, give four feed requests, and every one
    // must ask for JSON.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        EXPECT_NE(std::find(request.header_lines.begin(), request.header_lines.end(), "Accept: application/json"),
                  request.header_lines.end());
    }
    expect_launcher_untouched();
}

TEST_F(SelfUpdateFlows, OfferFoundByTheShorterPlatformKey) {
    // feed_site always offers the release under the short key, so this build reaches it through
    // its fallback key.
    auto site = feed_site(R"({"status": 200, "body": "x"})", signature_of("x"));
    auto checked = run_launcher_update_check(run_for(site.feed_url()));
    ASSERT_TRUE(checked.ok()) << checked.error();
    SelfUpdateStatus expected;
    expected.state = "available";
    expected.current_version = "0.1.3";
    expected.available_version = "0.2.0";
    expected.download_url = site.payload_url();
    expected.message = "Atualizacao do launcher disponivel.";
    expected.update_available = true;
    // Only an available offer fills available_version, download_url and update_available.
    EXPECT_EQ(checked.value(), expected);
    EXPECT_EQ(events_.order, (Order{"status:checking", "status:available"}));
}

TEST_F(SelfUpdateFlows, CheckFailures) {
    const std::string feed = feed_json("0.2.0", "linux-x86_64", "https://x.example/l", signature_of("x"));
    // The moved route points its Location at the feed route on the same server. That lets the test
    // see whether the redirect was followed.
    FaultServer server(R"({"routes": {"/broken.json": [{"status": 500, "body": "oops"}],
        "/moved.json": [{"status": 302, "headers": [["Location", "http://127.0.0.1:{port}/feed.json"]]}],
        "/feed.json": [)" + answer_with_body(feed) + "]}}");
    struct Case {
        std::string endpoint;
        std::string error;
    };
    // A redirect is reported like any other non-success status, with its code in the text.
    const Case cases[] = {
        {server.url("broken.json"),
         "SELF_UPDATE_CHECK_FAILED: release feed " + server.url("broken.json") + " answered HTTP 500"},
        {server.url("moved.json"),
         "SELF_UPDATE_CHECK_FAILED: release feed " + server.url("moved.json") + " answered HTTP 302"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        events_ = RecordedEvents();
        auto checked = run_launcher_update_check(run_for(c.endpoint));
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), c.error);
        // A failed check emits "checking" and then "failed" with a generic message, while the
        // detail stays in the returned error.
        EXPECT_EQ(events_.order, (Order{"status:checking", "status:failed"}));
        EXPECT_EQ(events_.statuses.back(),
                  self_update_status("0.1.3", "failed", std::nullopt, "Nao foi possivel verificar atualizacao do launcher."));

        events_ = RecordedEvents();
        // Install reaches the same failure before any download starts, returns the same text, and
        // emits nothing.
        auto installed = run_launcher_update_install(run_for(c.endpoint));
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_TRUE(events_.order.empty());
    }
    // The redirect was not followed.
    for (const auto& request : server.requests()) {
        EXPECT_NE(request.target, "/feed.json");
    }

    // A configuration that cannot serve: "checking" only, and its own text.
    events_ = RecordedEvents();
    // A bad endpoint scheme is a configuration error. Only "checking" is emitted, with no "failed"
    // status after it.
    auto misconfigured = run_launcher_update_check(run_for("ftp://127.0.0.1/feed.json"));
    ASSERT_FALSE(misconfigured.ok());
    EXPECT_EQ(misconfigured.error(), "SELF_UPDATE_CONFIG_INVALID: launcher updater endpoint must use HTTP or HTTPS.");
    EXPECT_EQ(events_.order, Order{"status:checking"});
    expect_launcher_untouched();
}

TEST_F(SelfUpdateFlows, ATrickledFeedEndsWithinItsTimeout) {
    const std::string feed = feed_json("0.2.0", "linux-x86_64", "https://x.example/l", signature_of("x"));
    // One byte every 200 ms means each byte arrives well inside any stall window. Only an overall
    // feed timeout, here 1000 ms, can end the fetch.
    FaultServer server(R"({"routes": {"/feed.json": [{"status": 200, "body": )" + json_quote(feed) +
                       R"(, "chunk_size": 1, "chunk_delay_ms": 200}]}})");
    limits_.feed_timeout = std::chrono::milliseconds(1000);
    const auto started = std::chrono::steady_clock::now();
    auto checked = run_launcher_update_check(run_for(server.url("feed.json")));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error().starts_with("SELF_UPDATE_CHECK_FAILED: release feed " + server.url("feed.json") +
                                            " could not be fetched: timed out"))
        << checked.error();
    // The 3 s bound leaves room for a slow machine while still proving the timeout cut the fetch
    // short.
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << "the feed takes over a minute at this pace";
    expect_launcher_untouched();
}

TEST_F(SelfUpdateFlows, AnOfferThatCouldNeverBeInstalledIsAFailedCheck) {
    const std::string feed = feed_json("0.2.0", "linux-x86_64", "https://x.example/l", signature_of("x"));
    FaultServer server(R"({"routes": {"/feed.json": [)" + answer_with_body(feed) + "]}}");
    // The "launcher" is no file this user could replace.
    SelfUpdateRun run = run_for(server.url("feed.json"));
    // Pointing the executable at the bin folder makes the target a directory, which cannot be
    // replaced. The check finds this before offering the update and reports "failed" instead of
    // "available".
    run.executable = install_ / "bin";
    auto checked = run_launcher_update_check(run);
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error().starts_with("SELF_UPDATE_CHECK_FAILED: the launcher at ")) << checked.error();
    EXPECT_EQ(events_.order, (Order{"status:checking", "status:failed"}));

    events_ = RecordedEvents();
    auto installed = run_launcher_update_install(run);
    ASSERT_FALSE(installed.ok());
    // Install refuses with the very same text and emits no events.
    EXPECT_EQ(installed.error(), checked.error());
    EXPECT_TRUE(events_.order.empty());
}

TEST_F(SelfUpdateFlows, TamperedPayloadIsNeverAnnouncedAsInstalling) {
    constexpr std::size_t kSize = 50000;
    std::string signed_bytes = fault_server_pattern(kSize);
    // Flipping one bit in the middle of the signed copy means the served pattern no longer matches
    // the signature.
    signed_bytes[kSize / 2] ^= 0x20;
    auto site = feed_site(R"({"status": 200, "body_size": 50000})", signature_of(signed_bytes));
    auto installed = run_launcher_update_install(run_for(site.feed_url()));
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "SELF_UPDATE_INSTALL_FAILED: the signature of " + site.payload_url() +
                                     " does not verify: signature verification failed");
    // Progress reaches the full size before the failure, so the signature is checked only after
    // the whole download, and "installing" is never announced.
    EXPECT_EQ(events_.order, (Order{"status:downloading", "progress"}));
    const SelfUpdateStatus& downloading = events_.statuses.front();
    EXPECT_EQ(downloading.available_version, "0.2.0");
    EXPECT_EQ(downloading.message, "Baixando atualizacao assinada do launcher.");
    EXPECT_TRUE(downloading.update_available);
    // With Content-Length sent, each report carries the total: here 50000 of 50000.
    EXPECT_EQ(events_.progresses.back(), (SelfUpdateProgress{kSize, kSize}));
    expect_launcher_untouched();

    const auto requests = site.payload->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(std::find(requests[0].header_lines.begin(), requests[0].header_lines.end(),
                        "Accept: application/octet-stream"),
              requests[0].header_lines.end());
}

TEST_F(SelfUpdateFlows, WithoutContentLengthEveryProgressHasNoTotal) {
    // Signed but no executable: verified, announced as installing, then refused.
    constexpr std::size_t kSize = 70000;
    // With "content_length" false the server sends no Content-Length header, so every report has
    // an empty total. The pattern is signed but is not an ELF file, so the failure comes after
    // "installing" is announced.
    auto site = feed_site(R"({"status": 200, "body_size": 70000, "content_length": false, "chunk_size": 8192})",
                          signature_of(fault_server_pattern(kSize)));
    auto installed = run_launcher_update_install(run_for(site.feed_url()));
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "SELF_UPDATE_INSTALL_FAILED: the downloaded file is not an ELF executable");
    EXPECT_EQ(events_.order, (Order{"status:downloading", "progress", "status:installing"}));
    for (const SelfUpdateProgress& progress : events_.progresses) {
        EXPECT_EQ(progress.total_bytes, std::nullopt);
    }
    EXPECT_EQ(events_.progresses.back().downloaded_bytes, kSize);
    EXPECT_EQ(events_.statuses.back(),
              self_update_status("0.1.3", "installing", "0.2.0", "Instalando atualizacao assinada do launcher."));
    expect_launcher_untouched();
}

TEST_F(SelfUpdateFlows, ProgressIsThrottledAndTheLastReportAlwaysSent) {
    constexpr std::size_t kSize = 400 * 1024;
    // 400 KiB in 1 KiB chunks 2 ms apart takes at least about 0.8 s to send, long enough for the
    // throttle to matter.
    auto site = feed_site(R"({"status": 200, "body_size": 409600, "chunk_size": 1024, "chunk_delay_ms": 2})",
                          signature_of(fault_server_pattern(kSize)));
    const auto started = std::chrono::steady_clock::now();
    auto installed = run_launcher_update_install(run_for(site.feed_url()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(installed.ok());
    // One report per 1 KiB block would be 400; at most ten a second (plus the first and the last) go out.
    EXPECT_LE(static_cast<double>(events_.progresses.size()), seconds * 10 + 2);
    EXPECT_GE(events_.progresses.size(), 2u);
    EXPECT_EQ(events_.progresses.back(), (SelfUpdateProgress{kSize, kSize}));
    // The bytes must grow strictly from report to report, so no report is ever sent twice for the
    // same count.
    for (std::size_t i = 1; i < events_.progresses.size(); ++i) {
        EXPECT_GT(events_.progresses[i].downloaded_bytes, events_.progresses[i - 1].downloaded_bytes);
    }
}

TEST_F(SelfUpdateFlows, DownloadFailuresLeaveTheLauncherAsItWas) {
    struct Case {
        const char* name;
        std::string answer;
        std::string error_start;
    };
    const Case cases[] = {
        {"missing", R"({"status": 404, "body": "no"})", "download of {payload} answered HTTP 404"},
        {"moved", R"({"status": 301, "headers": [["Location", "https://x.example/l"]]})",
         "download of {payload} answered HTTP 301"},
        {"cut", R"({"status": 200, "body_size": 3000, "cut_after": 1000})", "download of {payload} failed"},
        {"large", R"({"status": 200, "body_size": 9000})",
         "download of {payload} failed: the answer is larger than allowed"},
        {"large-undeclared", R"({"status": 200, "body_size": 9000, "content_length": false})",
         "download of {payload} failed: the answer is larger than allowed"},
        {"stalled", R"({"status": 200, "body_size": 3000, "stall_after_headers": true})",
         "download of {payload} failed: timed out"},
        // Two bytes a second never leave the stall timeout without data; the floor of 1 KiB/s stops it.
        {"trickled", R"({"status": 200, "body_size": 3000, "chunk_size": 1, "chunk_delay_ms": 500})",
         "download of {payload} failed: timed out"},
    };
    std::vector<std::pair<std::string, std::string>> payloads;
    for (const Case& c : cases) {
        payloads.emplace_back(c.name, c.answer);
    }
    auto site = feed_site(payloads, signature_of("x"));
    // At 4000 bytes, the 9000-byte answers exceed the limit whether the size is declared up front
    // or found while reading.
    limits_.max_payload_bytes = 4000;
    // Long enough for a slow, loaded machine to answer the feed, short enough for the stalled case.
    limits_.stall_timeout = std::chrono::milliseconds(4000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_ = RecordedEvents();
        auto installed = run_launcher_update_install(run_for(site.feed_url(c.name)));
        ASSERT_FALSE(installed.ok());
        std::string expected = "SELF_UPDATE_INSTALL_FAILED: " + c.error_start;
        // 9 is the length of "{payload}".
        expected.replace(expected.find("{payload}"), 9, site.payload_url(c.name));
        EXPECT_TRUE(installed.error().starts_with(expected)) << installed.error();
        ASSERT_FALSE(events_.order.empty());
        EXPECT_EQ(events_.order.front(), "status:downloading");
        // Every failure here comes before verification, so "installing" must never appear.
        EXPECT_EQ(std::count(events_.order.begin(), events_.order.end(), "status:installing"), 0);
        expect_launcher_untouched();
    }
}

TEST_F(SelfUpdateFlows, SignedExecutableReplacesTheLauncher) {
    TempFolder site;
    std::filesystem::create_directories(site / "launcher");
    std::filesystem::copy_file(ZORVEK_PROBE_NEW, site / "launcher" / "zorvek-launcher-0.2.0");
    const std::string new_bytes = read_file(site / "launcher" / "zorvek-launcher-0.2.0");
    // The nginx server serves the folder as static files. release.json is written after the server
    // starts because the feed must embed the server's own address.
    NginxServer server(site.path());
    write_file(site / "launcher" / "release.json",
               feed_json("0.2.0", "linux-x86_64-appimage", server.url("launcher/zorvek-launcher-0.2.0"),
                         sign_file(key_, site / "launcher" / "zorvek-launcher-0.2.0"),
                         R"("notes":"Launcher mais r\u00e1pido","pub_date":"2025-03-01T12:00:00Z")"));
    ::chmod(executable_.c_str(), 0750);

    auto installed = run_launcher_update_install(run_for(server.url("launcher/release.json")));
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed.value(),
              self_update_status("0.1.3", "installed", std::nullopt, "Atualizacao instalada. O launcher sera reiniciado."));
    // However many progress reports arrive, they show as one "progress" entry in the order.
    EXPECT_EQ(events_.order, (Order{"status:downloading", "progress", "status:installing", "status:installed"}));
    const SelfUpdateStatus& downloading = events_.statuses.front();
    EXPECT_EQ(downloading.notes, "Launcher mais r\xc3\xa1pido");
    EXPECT_EQ(downloading.pub_date, "2025-03-01 12:00:00.0 +00:00:00");
    EXPECT_EQ(downloading.download_url, server.url("launcher/zorvek-launcher-0.2.0"));
    EXPECT_EQ(events_.progresses.back(), (SelfUpdateProgress{new_bytes.size(), new_bytes.size()}));
    EXPECT_EQ(restarts_, 1);

    // The new bytes replace the old ones in place, and the mode set on the old launcher is kept.
    EXPECT_EQ(read_file(executable_), new_bytes);
    struct stat info {};
    ASSERT_EQ(::stat(executable_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    // Only the launcher remains in the folder: no staged or backup file is left behind.
    EXPECT_EQ(folder_names(install_ / "bin"), Order{"zorvek-launcher"});
}

}  // namespace
}  // namespace zorvek::selfupdate
