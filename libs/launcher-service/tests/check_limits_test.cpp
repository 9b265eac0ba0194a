// The update check against a server that answers slowly: every document ends within the request timeout,
// and a cancel ends the check while a document still arrives. The installed game is never touched.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "release_repository.hpp"
#include "service_test_support.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A body of 1000 bytes sent one byte a second.
constexpr std::string_view kTrickle = R"({"body_size": 1000, "chunk_size": 1, "chunk_delay_ms": 1000})";

std::string json_text(std::string_view text) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    writer.string(text);
    return out;
}

std::string served(const fs::path& file) { return R"({"body": )" + json_text(zorvek::testing::read_file(file)) + "}"; }

// Release 1.0.0 published for the origin of a fault server that does not run yet, installed into a
// launcher over `root`; the server is started by each test with its own answers on that port.
class SlowServerCheck : public ::testing::Test {
protected:
    SlowServerCheck()
        : port_(zorvek::testing::unused_loopback_port()),
          origin_("http://127.0.0.1:" + std::to_string(port_) + "/"),
          repository_(temp_ / "repository") {
        repository_.publish("1.0.0", test::game_files("1.0.0"), test::PublishOptions{.base_url = origin_});
    }

    // A launcher over temp/`name` with 1.0.0 installed, asking the fault server with this request timeout.
    LauncherService launcher(std::string_view name, std::uint64_t request_timeout_seconds) {
        LauncherService service = test::launcher_for(repository_, temp_ / name);
        const auto& engine = service.update_service();
        zorvek::testing::install_published(repository_, "1.0.0", engine.runtime_paths(), engine.database());
        auto settings = service.get_settings().value();
        settings.update_base_url = origin_;
        settings.request_timeout_seconds = request_timeout_seconds;
        settings.allow_offline_play = true;
        EXPECT_TRUE(service.save_settings(settings).ok());
        return service;
    }

    std::string pointer() const { return served(repository_.pointer_path()); }
    std::string manifest() const { return served(repository_.manifest_path("1.0.0")); }

    // The installed release is still 1.0.0 with its files as published.
    void expect_installation_untouched(LauncherService& service) {
        const auto installed = service.update_service().database().get_installed_release();
        ASSERT_TRUE(installed.ok());
        ASSERT_TRUE(installed->has_value());
        EXPECT_EQ((*installed)->version.as_str(), "1.0.0");
        EXPECT_EQ(test::game_folder(service.update_service().runtime_paths()), test::game_files("1.0.0"));
    }

    zorvek::testing::TempFolder temp_;
    std::uint16_t port_;
    std::string origin_;
    test::ReleaseRepository repository_;
};

TEST_F(SlowServerCheck, EachTrickledDocumentEndsWithinTheRequestTimeout) {
    const struct {
        const char* what;
        std::string routes;
    } cases[] = {
        {"pointer", R"("/game/latest.json": [)" + std::string(kTrickle) + "]"},
        {"manifest", R"("/game/latest.json": [)" + pointer() + R"(], "/game/manifests/1.0.0.json": [)" +
                         std::string(kTrickle) + "]"},
        {"signature", R"("/game/latest.json": [)" + pointer() + R"(], "/game/manifests/1.0.0.json": [)" + manifest() +
                          R"(], "/game/manifests/1.0.0.sig": [)" + std::string(kTrickle) + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zorvek::testing::FaultServer fault(R"({"routes": {)" + c.routes + "}}", port_);
        LauncherService service = launcher(std::string("runtime-") + c.what, 1);
        const auto start = Clock::now();
        const auto checked = service.check_for_updates();
        const auto elapsed = Clock::now() - start;
        // The unreachable server sends the check to the offline policy, which finds 1.0.0 sound.
        ASSERT_TRUE(checked.ok()) << core::launcher_error_debug_text(checked.error());
        EXPECT_EQ(checked->status.state, core::LauncherState::OfflineReady);
        EXPECT_LT(elapsed, 4s) << "one attempt of about 1 s (the manifest: 1 s below the speed floor), its body "
                                  "not tried again";
        expect_installation_untouched(service);
    }
}

// A large manifest on a slow link takes longer than any one document may: it is checked all the same,
// as long as it keeps arriving above the speed floor.
TEST_F(SlowServerCheck, AManifestArrivingSteadilyForLongerThanTheRequestTimeoutIsChecked) {
    test::GameFiles many = {{"bin/game", "game program 1.0.1"}};
    for (int i = 0; i < 40; ++i) {
        many["data/part-" + std::to_string(i) + ".pak"] = "part " + std::to_string(i);
    }
    repository_.publish("1.0.1", many, test::PublishOptions{.base_url = origin_});
    const std::string manifest_text = zorvek::testing::read_file(repository_.manifest_path("1.0.1"));
    ASSERT_GT(manifest_text.size(), 6000u) << "a manifest that takes over 2 s at the pace below";
    fs::path signature = repository_.manifest_path("1.0.1");
    signature.replace_extension(".sig");
    // About 3.4 KB/s, a chunk every 150 ms: well above the floor of 1 KiB/s, never silent for 1 s.
    zorvek::testing::FaultServer fault(R"({"routes": {"/game/latest.json": [)" + pointer() +
                                           R"(], "/game/manifests/1.0.1.json": [{"body": )" + json_text(manifest_text) +
                                           R"(, "chunk_size": 512, "chunk_delay_ms": 150}], "/game/manifests/1.0.1.sig": [)" +
                                           served(signature) + "]}}",
                                       port_);
    LauncherService service = launcher("runtime", 1);
    const auto start = Clock::now();
    const auto checked = service.check_for_updates();
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(checked.ok()) << core::launcher_error_debug_text(checked.error());
    EXPECT_EQ(checked->status.state, core::LauncherState::UpdateRequired);
    EXPECT_EQ(checked->plan->to_version.as_str(), "1.0.1");
    EXPECT_GT(elapsed, 1500ms) << "the manifest took longer than the request timeout";
    expect_installation_untouched(service);
}

TEST_F(SlowServerCheck, ACancelEndsTheCheckWhileTheManifestArrives) {
    zorvek::testing::FaultServer fault(R"({"routes": {"/game/latest.json": [)" + pointer() +
                                           R"(], "/game/manifests/1.0.0.json": [)" + std::string(kTrickle) + "]}}",
                                       port_);
    LauncherService service = launcher("runtime", 30);
    // A cancel from before the check is forgotten when it starts.
    service.cancellation_handle().cancel();
    const update::CancellationToken handle = service.cancellation_handle();
    std::atomic<Clock::time_point> cancelled_at{Clock::time_point{}};
    std::thread canceller([&] {
        // Once the manifest is asked for, as the player would press cancel while it arrives.
        const auto deadline = Clock::now() + 20s;
        while (fault.requests().size() < 2 && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(300ms);
        cancelled_at = Clock::now();
        handle.cancel();
    });
    const auto checked = service.check_for_updates();
    const auto stopped_at = Clock::now();
    canceller.join();
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().user_message, "Update operation was cancelled.");
    EXPECT_EQ(checked.error().operation, "check.cancel");
    EXPECT_LT(stopped_at - cancelled_at.load(), 1500ms);
    const auto requests = fault.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/game/manifests/1.0.0.json");
    expect_installation_untouched(service);
}

}  // namespace
}  // namespace zorvek::service
