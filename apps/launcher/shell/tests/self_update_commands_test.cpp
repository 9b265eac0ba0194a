// The two self-update commands through the dispatcher: their answers and events, the busy flag they share
// with the long operations, and the restart an installed update asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "shell_test_support.hpp"
#include "zorvek/core/base64.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/launcher/packaged_config.hpp"
#include "zorvek/testing/minisign_keys.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::shell {
namespace {

using test::RecordingApp;
using zorvek::testing::FaultServer;
using zorvek::testing::NginxServer;
using zorvek::testing::read_file;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// The refusal the dispatcher gives while another long operation holds the busy flag; tests compare
// whole answers against it, so the "err " prefix is part of the text.
constexpr std::string_view kBusy = "err Outra operacao do launcher ja esta em andamento.";

// Escapes and quotes `text` as a JSON string literal, so URLs and signatures can be spliced into
// the raw JSON of feeds and fault-server scripts.
std::string json_text(std::string_view text) {
    std::string out;
    json::append_json_string(out, text);
    return out;
}

// A feed offering 0.2.0 for linux-x86_64 from `url`, signed by `minisig` (a .minisig text).
std::string feed(const std::string& url, const std::string& minisig) {
    // The signature field holds the base64 of the whole .minisig text, so the feed carries the
    // signature file as one JSON string.
    return R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":)" + json_text(url) + R"(,"signature":)" +
           json_text(core::encode_base64(minisig)) + "}}}";
}

// Development mode with a key made now and the feed at an endpoint the test names; the "installed
// launcher" is a copy of /bin/false in a folder of its own. No launcher service: the commands that
// need one fail to build it.
class SelfUpdateCommands : public ::testing::Test {
protected:
    // The installed launcher starts as a copy of /bin/false, so a test can tell by its bytes
    // whether an install replaced it. The 4000 ms stall timeout bounds how long the
    // stalled-download test waits for its failure.
    void SetUp() override {
        key_ = zorvek::testing::make_minisign_key(keys_.path());
        launcher_ = install_ / "zorvek-launcher";
        std::filesystem::copy_file("/bin/false", launcher_);
        selfupdate::TransferLimits limits;
        limits.stall_timeout = std::chrono::milliseconds(4000);
        state_.set_self_update_target({launcher_, limits});
        ::setenv("ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN", "1", 1);
        ::setenv("ZORVEK_LAUNCHER_UPDATER_PUBLIC_KEY", key_.public_text().c_str(), 1);
    }
    // The variables are process-wide, so every one the fixture or use_feed may set is removed;
    // otherwise a later test in the same process would inherit them.
    void TearDown() override {
        for (const char* name : {"ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN", "ZORVEK_LAUNCHER_UPDATER_PUBLIC_KEY",
                                 "ZORVEK_LAUNCHER_UPDATER_ENDPOINT"}) {
            ::unsetenv(name);
        }
    }

    // Points the updater at this test's own server; called before the request that checks or
    // installs.
    void use_feed(const std::string& url) { ::setenv("ZORVEK_LAUNCHER_UPDATER_ENDPOINT", url.c_str(), 1); }

    // Each call writes the bytes to a new numbered file (payload-1, payload-2, …), so no signed
    // payload overwrites an earlier one, and returns that file's .minisig text.
    std::string sign(std::string_view bytes) {
        const auto file = keys_ / ("payload-" + std::to_string(++signed_));
        write_file(file, bytes);
        return zorvek::testing::minisign_sign(key_, file);
    }

    // The states of the self-update status events so far, and the number of progress events.
    std::vector<std::string> statuses() const {
        // For a payload such as {"state":"checking",…}, the search finds the 9-character marker
        // "state":" and takes the text up to the next quote, giving "checking".
        std::vector<std::string> states;
        for (const auto& emitted : app_.events()) {
            if (emitted.event == "launcher://self-update-status") {
                const auto start = emitted.payload.find(R"("state":")") + 9;
                states.push_back(emitted.payload.substr(start, emitted.payload.find('"', start) - start));
            }
        }
        return states;
    }
    // Only counted, not inspected, since how many progress reports arrive depends on how the body
    // is chunked.
    std::size_t progress_events() const {
        std::size_t count = 0;
        for (const auto& emitted : app_.events()) {
            count += emitted.event == "launcher://self-update-progress" ? 1 : 0;
        }
        return count;
    }

    TempFolder keys_;
    TempFolder install_;
    zorvek::testing::MinisignTestKey key_;
    std::filesystem::path launcher_;
    // The service factory always fails with a Configuration error, so commands that need the
    // launcher service fail, while the self-update commands run without it.
    LauncherAppState state_{[]() -> core::CoreResult<service::LauncherService> {
        return fail(core::new_launcher_error(core::ErrorKind::Configuration, "x", "no service in this test", false, "test"));
    }};
    RecordingApp app_;
    // Numbers the files sign writes; starts at 0, so the first is payload-1.
    int signed_ = 0;
};

// A check never downloads the payload, so a signature over unrelated bytes is enough for this
// feed.
TEST_F(SelfUpdateCommands, CheckAnswersWithTheStatusItLastEmitted) {
    FaultServer server(R"({"routes": {"/release.json": [{"status": 200, "body": )" +
                       json_text(feed("https://updates.zorvek.example/launcher/zorvek-launcher", sign("x"))) + "}]}}");
    use_feed(server.url("release.json"));
    const std::string available =
        R"({"state":"available","currentVersion":"0.1.3","availableVersion":"0.2.0","notes":null,"pubDate":null,)"
        R"("downloadUrl":"https://updates.zorvek.example/launcher/zorvek-launcher",)"
        R"("message":"Atualizacao do launcher disponivel.","updateAvailable":true})";
    // The check's answer is exactly the last status it emitted, "available" with the feed's
    // version and URL.
    EXPECT_EQ(test::request(state_, app_, "check_launcher_update"), "ok " + available);
    const std::vector<test::Emitted> expected = {
        {"launcher://self-update-status",
         R"({"state":"checking","currentVersion":"0.1.3","availableVersion":null,"notes":null,"pubDate":null,)"
         R"("downloadUrl":null,"message":"Verificando atualizacao do launcher.","updateAvailable":false})"},
        {"launcher://self-update-status", available},
    };
    EXPECT_EQ(app_.events(), expected);
    // The check takes the busy flag and must release it once it answers.
    EXPECT_FALSE(state_.operation_in_progress().load());
}

// nginx serves a copy of /bin/true, and the feed signs exactly those bytes, so verification passes
// and the installed launcher's bytes must equal /bin/true afterwards.
TEST_F(SelfUpdateCommands, InstalledUpdateReplacesTheLauncherAndAsksForTheRestart) {
    TempFolder site;
    std::filesystem::copy_file("/bin/true", site / "zorvek-launcher-0.2.0");
    NginxServer server(site.path());
    write_file(site / "release.json", feed(server.url("zorvek-launcher-0.2.0"), sign(read_file("/bin/true"))));
    use_feed(server.url("release.json"));

    const std::string answer = test::request(state_, app_, "install_launcher_update");
    EXPECT_EQ(answer, R"(ok {"state":"installed","currentVersion":"0.1.3","availableVersion":null,"notes":null,)"
                      R"("pubDate":null,"downloadUrl":null,"message":"Atualizacao instalada. O launcher sera reiniciado.",)"
                      R"("updateAvailable":false})");
    // An install emits no "checking" status; it goes straight to downloading.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"downloading", "installing", "installed"}));
    EXPECT_GE(progress_events(), 1u);
    EXPECT_EQ(read_file(launcher_), read_file("/bin/true"));
    EXPECT_TRUE(state_.restart_requested());
    // The restart is asked for through the app handle, as one exit request with status 0.
    EXPECT_EQ(app_.exits(), std::vector<int>{0});
    EXPECT_FALSE(state_.operation_in_progress().load());
}

TEST_F(SelfUpdateCommands, FailedInstallFreesTheBusyFlagAndAsksForNoRestart) {
    // The served body differs from the bytes that were signed, so the download succeeds but
    // verification fails.
    FaultServer payload(R"({"routes": {"/l": [{"status": 200, "body": "these are not the signed bytes"}]}})");
    FaultServer server(R"({"routes": {"/release.json": [{"status": 200, "body": )" +
                       json_text(feed(payload.url("l"), sign("the signed bytes"))) + "}]}}");
    use_feed(server.url("release.json"));
    EXPECT_EQ(test::request(state_, app_, "install_launcher_update"),
              "err SELF_UPDATE_INSTALL_FAILED: the signature of " + payload.url("l") +
                  " does not verify: signature verification failed");
    // The failure comes after "downloading" and before any "installing" status, and the launcher
    // file keeps the /bin/false bytes.
    EXPECT_EQ(statuses(), std::vector<std::string>{"downloading"});
    EXPECT_FALSE(state_.operation_in_progress().load());
    EXPECT_FALSE(state_.restart_requested());
    EXPECT_TRUE(app_.exits().empty());
    EXPECT_EQ(read_file(launcher_), read_file("/bin/false"));
}

TEST_F(SelfUpdateCommands, GuardedCommandsWaitOutAStalledDownloadThatThenTimesOut) {
    // The server sends headers for a 4096-byte body and then stalls, so the download waits until
    // the 4000 ms stall timeout fires.
    FaultServer payload(R"({"routes": {"/l": [{"status": 200, "body_size": 4096, "stall_after_headers": true}]}})");
    FaultServer server(R"({"routes": {"/release.json": [{"status": 200, "body": )" +
                       json_text(feed(payload.url("l"), sign("x"))) + "}]}}");
    use_feed(server.url("release.json"));

    auto install = std::async(std::launch::async, [&] { return test::request(state_, app_, "install_launcher_update"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls for up to 60 s until the install, running on another thread, has emitted its first
    // status, so the flag is known to be held before the guarded commands are tried.
    while (statuses().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(statuses(), std::vector<std::string>{"downloading"});
    // The install holds the busy flag while its download waits.
    EXPECT_EQ(test::request(state_, app_, "check_for_updates"), kBusy);
    EXPECT_EQ(test::request(state_, app_, "install_launcher_update"), kBusy);
    EXPECT_TRUE(state_.operation_in_progress().load());

    // Blocks until the stall timeout ends the install; rfind(…, 0) == 0 tests only the prefix,
    // since further detail may follow "timed out".
    const std::string answer = install.get();
    EXPECT_EQ(answer.rfind("err SELF_UPDATE_INSTALL_FAILED: download of " + payload.url("l") + " failed: timed out", 0), 0u)
        << answer;
    EXPECT_FALSE(state_.operation_in_progress().load());
    // Without a service this check still fails, but no longer with the busy refusal.
    EXPECT_NE(test::request(state_, app_, "check_for_updates"), kBusy);
    EXPECT_EQ(read_file(launcher_), read_file("/bin/false"));
}

TEST_F(SelfUpdateCommands, ProductionModeIgnoresTheOverrides) {
    // Only a build without a packaged key can show the overrides being ignored, so other builds
    // skip.
    if (!launcher::updater_public_key_file_text().empty()) {
        GTEST_SKIP() << "this build carries a release key; the case needs a build without one";
    }
    ::unsetenv("ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN");
    use_feed("http://127.0.0.1:9/release.json");
    // This build names no release key, so the packaged settings cannot serve; the overrides are not used.
    const std::string answer = test::request(state_, app_, "check_launcher_update");
    EXPECT_EQ(answer, "err SELF_UPDATE_CONFIG_INVALID: this launcher was built without an update public key");
    // The "checking" status is emitted before the configuration is found invalid.
    EXPECT_EQ(statuses(), std::vector<std::string>{"checking"});
}

TEST(PackagedUpdaterSettings, OneHttpsFeedOnTheProductionHostAndNoPlainHttp) {
    const selfupdate::PackagedUpdaterSettings settings = launcher::packaged_updater_settings();
    // The packaged settings name exactly one HTTPS endpoint, whatever the environment says.
    EXPECT_EQ(settings.endpoints,
              std::vector<std::string>{"https://updates.zorvek.example/launcher/release.json"});
    EXPECT_FALSE(settings.insecure_transport);
    // The key is built in from a .pub file only when the build names one.
    EXPECT_EQ(settings.pubkey.empty(), launcher::updater_public_key_file_text().empty());
    if (!settings.pubkey.empty()) {
        // Normalizing the packaged key must succeed and return it unchanged.
        auto normalized = selfupdate::normalize_updater_public_key(settings.pubkey);
        ASSERT_TRUE(normalized.ok()) << normalized.error();
        EXPECT_EQ(normalized.value(), settings.pubkey);
    }
}

}  // namespace
}  // namespace zorvek::shell
