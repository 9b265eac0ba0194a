// The update check of the launcher service against nginx serving releases made by zorvek-publish, and
// against the fault server where nginx cannot produce the fault: one scenario per row.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "release_repository.hpp"
#include "zorvek/service/launcher_service.hpp"

namespace zorvek::service {
namespace {

using namespace test;
using core::LauncherState;
using Requests = std::vector<std::string>;

// One launcher over its own runtime root, with an update server that holds nothing yet.
struct World {
    // One repository serves every row; World only refers to it and clears it on construction.
    ReleaseRepository& repository;
    std::optional<LauncherService> service;

    // Builds a service with the repository's public key and launcher version 0.1.3, which the
    // minimum-launcher-version rows compare against, initializes it, then points updates at the
    // repository's origin with offline play off. EXPECT is used here because ASSERT cannot appear
    // in a constructor.
    World(ReleaseRepository& shared_repository, const std::filesystem::path& root) : repository(shared_repository) {
        repository.clear();
        auto paths = core::runtime_paths_from_root(root);
        auto created = LauncherService::create(LauncherServiceConfig{
            .runtime_paths = std::move(paths).value(),
            .public_key = repository.public_key(),
            .launcher_version = "0.1.3",
            .default_settings = core::default_development_settings(),
            .origin_policy = core::development_origin_policy(),
        });
        EXPECT_TRUE(created.ok());
        service.emplace(std::move(created).value());
        EXPECT_TRUE(service->initialize_launcher().ok());
        settings(repository.origin(), false);
    }

    // Starts from the default development settings each time, so only the origin and the offline
    // flag differ from the defaults.
    void settings(const std::string& origin, bool allow_offline_play) {
        auto values = core::default_development_settings();
        values.update_base_url = origin;
        values.allow_offline_play = allow_offline_play;
        ASSERT_TRUE(service->save_settings(values).ok());
    }
    // Keeps the current origin; stop_server reads the flag back, so calling this first keeps
    // offline play allowed.
    void allow_offline_play() { settings(current_origin(), true); }
    std::string current_origin() { return service->get_settings().value().update_base_url; }

    const core::RuntimePaths& paths() { return service->update_service().runtime_paths(); }
    void install(std::string_view version) {
        install_published(repository, version, paths(), service->update_service().database());
    }
    // A check that must succeed before the one under test; its requests are not the row's.
    void first_check(LauncherState expected) {
        const auto checked = service->check_for_updates();
        ASSERT_TRUE(checked.ok()) << checked.error().diagnostic_message;
        ASSERT_EQ(checked->status.state, expected);
        // Three documents: the pointer, the manifest and its signature.
        repository.take_requests(3);
    }
    // Points the launcher at a loopback port where nothing listens.
    void stop_server() { settings("http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()), allowed()); }
    bool allowed() { return service->get_settings().value().allow_offline_play; }
};

struct Scenario {
    const char* name;
    std::function<void(World&)> setup;
    // The state after the check under test, for a success as for a failure.
    LauncherState state;
    // The failure: code, operation and diagnostic; or, for a success, the plan's reason and downloads.
    const char* error_code;
    const char* error_operation;
    const char* text;  // diagnostic of a failure, reason of a plan
    // Number of files the successful plan must download.
    std::size_t to_download;
    // Whether current_plan is a different object after the check: a successful check keeps a new
    // plan, a failed one leaves the earlier plan or none.
    bool plan_changed;
    Requests requests;  // what the server saw during the check under test
    const char* user_message = nullptr;  // of a failure, where the row is about what the player reads
};

// Requests are logged as "method path status".
constexpr const char* kPointer = "GET /game/latest.json 200";
const std::string kSignatureOf1 = "GET /game/manifests/1.0.0.sig 200";

// Runs each scenario on a launcher of its own: setup, then the check under test, then what it left.
void run_scenarios(const std::vector<Scenario>& scenarios) {
    // One server for every row (starting nginx takes seconds); each row clears it and has a root of its own.
    zorvek::testing::TempFolder temp;
    ReleaseRepository repository(temp / "repository");
    // Gives each row its own root, runtime-1, runtime-2 and so on, under one temp folder.
    int row = 0;
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        World world(repository, temp / ("runtime-" + std::to_string(++row)));
        scenario.setup(world);
        // A fatal failure in a row's setup, such as first_check's ASSERT, ends the whole run
        // rather than testing later rows on a launcher in an unknown state.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        // Plans are shared, never changed in place: an unchanged plan is the very same object.
        const auto before = world.service->update_service().current_plan();
        // Drops the setup's requests, so only the check under test's are compared.
        world.repository.take_requests();

        const auto checked = world.service->check_for_updates();

        const auto status = world.service->get_launcher_status();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(status->state, scenario.state);
        if (scenario.error_code != nullptr) {
            // The streamed plan reason is evaluated only when the assertion fails, that is when
            // the check succeeded and checked holds a value.
            ASSERT_FALSE(checked.ok()) << "plan: " << checked->plan->reason;
            // error_kind_code turns the kind into codes such as UPDATE_PLANNING, the same strings
            // the status reports.
            EXPECT_EQ(core::error_kind_code(checked.error().kind), scenario.error_code);
            EXPECT_EQ(checked.error().operation, scenario.error_operation);
            // A null text or user message leaves that field unchecked.
            if (scenario.text != nullptr) {
                EXPECT_EQ(checked.error().diagnostic_message, scenario.text);
            }
            if (scenario.user_message != nullptr) {
                EXPECT_EQ(checked.error().user_message, scenario.user_message);
            }
            // The failure is what the front end sees next.
            ASSERT_TRUE(status->last_error.has_value());
            EXPECT_EQ(status->last_error->code, scenario.error_code);
            EXPECT_EQ(status->last_error->operation, scenario.error_operation);
        } else {
            // As above, the diagnostic is read only when the check failed.
            ASSERT_TRUE(checked.ok()) << checked.error().diagnostic_message;
            EXPECT_EQ(checked->plan->reason, scenario.text);
            EXPECT_EQ(checked->plan->files_to_download.size(), scenario.to_download);
            EXPECT_EQ(checked->status.state, scenario.state);
            EXPECT_FALSE(status->last_error.has_value());
            ASSERT_TRUE(world.service->update_service().current_plan());
            // Pointer equality: the returned plan is the kept object itself, not a copy.
            EXPECT_EQ(world.service->update_service().current_plan(), checked->plan) << "the result shares the kept plan";
        }
        const auto& after = world.service->update_service().current_plan();
        // For example, "nothing to do" starts with no plan and ends with one, so true; "downgrade
        // refused" keeps the plan of its first check, so false.
        EXPECT_EQ(after != before, scenario.plan_changed);

        if (scenario.requests.empty()) {
            // nginx logs a request just after answering it; give a stray one the time to show.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        // The count passed is the length of the expected list; a row with no expected requests
        // passes zero.
        EXPECT_EQ(world.repository.take_requests(scenario.requests.size()), scenario.requests);
    }
}

TEST(LauncherServiceCheck, ChecksThatPlan) {
    run_scenarios({
        {"first install",
         [](World& w) { w.repository.publish("1.0.0", game_files("1.0.0")); },
         LauncherState::UpdateRequired, nullptr, nullptr, "Update to 1.0.0 is required.", 3, true,
         {kPointer, "GET /game/manifests/1.0.0.json 200", kSignatureOf1}},
        {"nothing to do",
         [](World& w) {
             // Each release publishes the same three game files named by version; a fresh install
             // needs all three.
             w.repository.publish("1.0.0", game_files("1.0.0"));
             w.install("1.0.0");
         },
         LauncherState::Ready, nullptr, nullptr, "Installed version 1.0.0 is already valid.", 0, true,
         {kPointer, "GET /game/manifests/1.0.0.json 200", kSignatureOf1}},
        {"one installed file damaged",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             w.install("1.0.0");
             // Different bytes in one installed file, so exactly one of the three needs
             // downloading.
             zorvek::testing::write_file(w.paths().game_dir / "data/maps/b.pak", "map b of 1.0.1");
         },
         LauncherState::UpdateRequired, nullptr, nullptr, "Update to 1.0.0 is required.", 1, true,
         {kPointer, "GET /game/manifests/1.0.0.json 200", kSignatureOf1}},
        {"a second check while an update waits looks again and takes the newer release",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             // The first check leaves an update to 1.0.0 pending before 1.1.0 becomes the latest.
             w.first_check(LauncherState::UpdateRequired);
             w.repository.publish("1.1.0", game_files("1.1.0"));
         },
         LauncherState::UpdateRequired, nullptr, nullptr, "Update to 1.1.0 is required.", 3, true,
         {kPointer, "GET /game/manifests/1.1.0.json 200", "GET /game/manifests/1.1.0.sig 200"}},
        {"minimum launcher version equal to ours",
         [](World& w) { w.repository.publish("1.0.0", game_files("1.0.0"), {.minimum_launcher_version = "0.1.3"}); },
         LauncherState::UpdateRequired, nullptr, nullptr, "Update to 1.0.0 is required.", 3, true,
         {kPointer, "GET /game/manifests/1.0.0.json 200", kSignatureOf1}},
    });
}

TEST(LauncherServiceCheck, ChecksThatTheAnswerCannotBeTrusted) {
    run_scenarios({
        {"downgrade refused",
         [](World& w) {
             w.repository.publish("2.0.0", game_files("2.0.0"));
             // Installed 2.0.0 and checked Ready; 1.0.0 then becomes the latest, an older version
             // than installed.
             w.install("2.0.0");
             w.first_check(LauncherState::Ready);
             w.repository.publish("1.0.0", game_files("1.0.0"));
         },
         LauncherState::Failed, "UPDATE_PLANNING", "plan.downgrade", "version downgrade is rejected by default", 0,
         false, {kPointer, "GET /game/manifests/1.0.0.json 200", kSignatureOf1}},
        {"pointer names a key id the manifest's block lacks",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             // The pointer now names a key id its signature block did not have, so it no longer
             // matches the manifest and the check stops before fetching the signature.
             w.repository.edit(w.repository.pointer_path(), "\"key_id\": null", "\"key_id\": \"dev-1\"");
         },
         LauncherState::Failed, "SIGNATURE_VALIDATION", "manifest.latest_signature",
         "latest pointer signature does not match manifest signature", 0, false,
         {kPointer, "GET /game/manifests/1.0.0.json 200"}},
        {"detached signature of another manifest",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             w.repository.publish("1.1.0", game_files("1.1.0"));
             // 1.1.0 is served with 1.0.0's detached signature, which does not verify against
             // 1.1.0's manifest.
             std::filesystem::copy_file(w.repository.server_root() / "game/manifests/1.0.0.sig",
                                        w.repository.server_root() / "game/manifests/1.1.0.sig",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         LauncherState::Failed, "SIGNATURE_VALIDATION", "manifest.verify_signature", nullptr, 0, false,
         {kPointer, "GET /game/manifests/1.1.0.json 200", "GET /game/manifests/1.1.0.sig 200"}},
        {"minimum launcher version above ours",
         [](World& w) { w.repository.publish("1.0.0", game_files("1.0.0"), {.minimum_launcher_version = "0.2.0"}); },
         LauncherState::Failed, "UPDATE_PLANNING", "manifest.minimum_launcher_version",
         "manifest minimum_launcher_version is newer than current launcher", 0, false, {kPointer}},
        {"minimum launcher version ours with build metadata",
         [](World& w) {
             // Same version as this launcher with build metadata appended; this row holds that it
             // is refused as newer, like 0.2.0.
             w.repository.publish("1.0.0", game_files("1.0.0"), {.minimum_launcher_version = "0.1.3+build.1"});
         },
         LauncherState::Failed, "UPDATE_PLANNING", "manifest.minimum_launcher_version",
         "manifest minimum_launcher_version is newer than current launcher", 0, false, {kPointer}},
        {"manifest's base_url on another port",
         [](World& w) {
             // A loopback port with nothing listening, so no request ever reaches it.
             const std::string elsewhere = "http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()) + "/";
             w.repository.publish("1.0.0", game_files("1.0.0"), {.base_url = elsewhere});
             // The pointer names the manifest on the real origin; only base_url stays elsewhere.
             w.repository.edit(w.repository.pointer_path(), elsewhere, w.repository.origin());
         },
         LauncherState::Failed, "MANIFEST_VALIDATION", "http.origin", "artifact URL changes the configured update origin",
         0, false, {kPointer, "GET /game/manifests/1.0.0.json 200"}, "Update URL is not allowed."},
        {"pointer's manifest_url on another port",
         [](World& w) {
             const std::string elsewhere = "http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port()) + "/";
             // Without the edit, the pointer names the manifest on that other port too, and the
             // check stops after the pointer.
             w.repository.publish("1.0.0", game_files("1.0.0"), {.base_url = elsewhere});
         },
         LauncherState::Failed, "MANIFEST_VALIDATION", "http.origin", "artifact URL changes the configured update origin",
         0, false, {kPointer}, "Update URL is not allowed."},
        {"manifest for another platform",
         [](World& w) { w.repository.publish("1.0.0", game_files("1.0.0"), {.platform = "windows"}); },
         LauncherState::Failed, "MANIFEST_VALIDATION", "manifest.platform", nullptr, 0, false,
         {kPointer, "GET /game/manifests/1.0.0.json 200"}},
        {"manifest of another channel than the setting",
         [](World& w) { w.repository.publish("1.0.0", game_files("1.0.0"), {.channel = "beta"}); },
         LauncherState::Failed, "MANIFEST_VALIDATION", "manifest.channel", nullptr, 0, false,
         {kPointer, "GET /game/manifests/1.0.0.json 200"}},
        {"pointer is not JSON",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             // The pointer is replaced by text that is not JSON, as a maintenance page would be.
             zorvek::testing::write_file(w.repository.pointer_path(), "<html>maintenance</html>");
         },
         LauncherState::Failed, "MANIFEST_VALIDATION", "manifest.latest", "latest release pointer JSON could not be parsed",
         0, false, {kPointer}},
    });
}

TEST(LauncherServiceCheck, ChecksThatCannotReachTheServerOrMayNotRun) {
    run_scenarios({
        {"manifest bytes differ from the pointer's digest: failed, not offline",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             w.install("1.0.0");
             w.allow_offline_play();
             w.first_check(LauncherState::Ready);
             w.repository.publish("1.1.0", game_files("1.1.0"));
             // Adds one space: the manifest means the same but its bytes no longer match the
             // pointer's digest, a failure rather than offline play even with offline allowed and
             // an intact install.
             w.repository.edit(w.repository.manifest_path("1.1.0"), "\"game_version\": \"1.1.0\"",
                               "\"game_version\":  \"1.1.0\"");
         },
         LauncherState::Failed, "HASH_MISMATCH", "manifest.verify_hash", nullptr, 0, false,
         {kPointer, "GET /game/manifests/1.1.0.json 200"}},
        {"manifest 404, nothing installed: offline policy blocks",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             // The manifest answers 404 and nothing is installed, so offline play has nothing
             // verified to fall back to.
             std::filesystem::remove(w.repository.manifest_path("1.0.0"));
         },
         LauncherState::Blocked, "UPDATE_SERVER_UNAVAILABLE", "offline.policy",
         "offline play requires a verified installed release", 0, false,
         {kPointer, "GET /game/manifests/1.0.0.json 404"}},
        {"manifest 404, intact installation, offline play: offline_ready",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             w.install("1.0.0");
             w.allow_offline_play();
             w.repository.publish("1.1.0", game_files("1.1.0"));
             // 404 for the new manifest, but 1.0.0 is intact and offline play is allowed: the
             // check succeeds with a new plan and no downloads.
             std::filesystem::remove(w.repository.manifest_path("1.1.0"));
         },
         LauncherState::OfflineReady, nullptr, nullptr, "Installed version 1.0.0 is already valid.", 0, true,
         {kPointer, "GET /game/manifests/1.1.0.json 404"}},
        {"detached signature 404: offline policy",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             // The manifest is served but its signature answers 404, handled like an unreachable
             // server.
             std::filesystem::remove(w.repository.server_root() / "game/manifests/1.0.0.sig");
         },
         LauncherState::Blocked, "UPDATE_SERVER_UNAVAILABLE", "offline.policy",
         "offline play requires a verified installed release", 0, false,
         {kPointer, "GET /game/manifests/1.0.0.json 200", "GET /game/manifests/1.0.0.sig 404"}},
        {"server stopped, intact installation, offline play allowed",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             w.install("1.0.0");
             w.allow_offline_play();
             // Nothing listens at the new origin, so the server logs no request.
             w.stop_server();
         },
         LauncherState::OfflineReady, nullptr, nullptr, "Installed version 1.0.0 is already valid.", 0, true, {}},
        {"server stopped, one byte of a game file flipped, offline play allowed",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             w.install("1.0.0");
             w.allow_offline_play();
             auto bytes = zorvek::testing::read_file(w.paths().game_dir / "data/a.pak");
             // Flips the lowest bit of byte 35000 of a.pak, so the installed file no longer
             // verifies and offline play is refused.
             bytes[35000] ^= 0x01;
             zorvek::testing::write_file(w.paths().game_dir / "data/a.pak", bytes);
             w.stop_server();
         },
         LauncherState::Blocked, "UPDATE_SERVER_UNAVAILABLE", "offline.policy",
         "offline play requires a verified installed release", 0, false, {}},
        {"server stopped, intact installation, offline play off",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             w.install("1.0.0");
             // Offline play stays off, so even an intact install is blocked.
             w.stop_server();
         },
         LauncherState::Blocked, "UPDATE_SERVER_UNAVAILABLE", "offline.policy",
         "offline play is disabled by launcher settings", 0, false, {}},
        {"server stopped while an update waits: the update stays, offline play or not",
         [](World& w) {
             w.repository.publish("1.0.0", game_files("1.0.0"));
             // The pending 1.0.0 update stays; the state remains UpdateRequired and the plan is
             // unchanged, while the failure is still reported.
             w.first_check(LauncherState::UpdateRequired);
             w.allow_offline_play();
             w.stop_server();
         },
         LauncherState::UpdateRequired, "UPDATE_SERVER_UNAVAILABLE", "check.pending_update",
         "update server unreachable; pending update to 1.0.0 kept", 0, false, {}},
    });
}

TEST(LauncherServiceCheck, AnUnreachablePointerIsTriedThreeTimesThenOfflinePlay) {
    zorvek::testing::TempFolder temp;
    ReleaseRepository repository(temp / "repository");
    World world(repository, temp / "runtime");
    world.repository.publish("1.0.0", game_files("1.0.0"));
    world.install("1.0.0");
    // Every request for the pointer has its connection reset.
    zorvek::testing::FaultServer fault(R"({"routes": {"/game/latest.json": [{"action": "reset"}]}})");
    // Updates go to that server, with offline play allowed.
    world.settings(fault.base_url(), true);

    const auto checked = world.service->check_for_updates();
    ASSERT_TRUE(checked.ok()) << checked.error().diagnostic_message;
    EXPECT_EQ(checked->status.state, LauncherState::OfflineReady);
    EXPECT_TRUE(checked->status.play_enabled);
    EXPECT_EQ(checked->plan->to_version.as_str(), "1.0.0");
    // The plan built offline covers the installed 1.0.0: all three files already valid.
    EXPECT_EQ(checked->plan->files_already_valid.size(), 3u);
    const auto requests = fault.requests();
    // Three requests: the pointer was tried three times before offline play was chosen.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method + " " + request.target, "GET /game/latest.json");
    }
}

TEST(LauncherServiceCheck, RetryLeavesBlockedOnceTheServerIsBack) {
    zorvek::testing::TempFolder temp;
    ReleaseRepository repository(temp / "repository");
    World world(repository, temp / "runtime");
    // The release names the port where the server will come back.
    const auto port = zorvek::testing::unused_loopback_port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(port) + "/";
    world.repository.publish("1.0.0", game_files("1.0.0"), {.base_url = origin});
    // Offline play is off, so the first check blocks.
    world.settings(origin, false);

    const auto offline = world.service->check_for_updates();
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error().operation, "offline.policy");
    EXPECT_EQ(world.service->get_launcher_status()->state, LauncherState::Blocked);

    // Still down: the retry runs a check again (not refused by the state machine) and blocks again.
    const auto still_down = world.service->retry_last_operation();
    ASSERT_FALSE(still_down.ok());
    EXPECT_EQ(still_down.error().operation, "offline.policy");

    zorvek::testing::TempFolder state;
    // Serves the repository on the port the release names, so the next retry reaches it.
    zorvek::testing::ServerProcess server("nginx-update-server",
                                          {"--root", world.repository.server_root().string(), "--state-dir",
                                           state.path().string(), "--port", std::to_string(port)});
    const auto retried = world.service->retry_last_operation();
    ASSERT_TRUE(retried.ok()) << retried.error().diagnostic_message;
    // Nothing is installed, so the update requires all three files.
    EXPECT_EQ(retried->status.state, LauncherState::UpdateRequired);
    EXPECT_FALSE(retried->status.last_error.has_value());
    EXPECT_EQ(retried->plan->files_to_download.size(), 3u);


    // The log holds the retry's line, then the check's own first line, then the error line.
    const std::string log = zorvek::testing::read_file(world.paths().logs_dir / "launcher.log");
    // The two searches after it start at the retry line, so they must follow it; offline.policy
    // may be anywhere.
    const auto retry_line = log.find(R"("operation":"retry_last_operation")");
    ASSERT_NE(retry_line, std::string::npos);
    EXPECT_NE(log.find(R"("message":"retry requested")", retry_line), std::string::npos);
    EXPECT_NE(log.find(R"("operation":"check_for_updates")", retry_line), std::string::npos);
    EXPECT_NE(log.find(R"("operation":"offline.policy")"), std::string::npos);
}

TEST(LauncherServiceCheck, ACheckOrRetryAfterAFailedCheckChecksAgain) {
    zorvek::testing::TempFolder temp;
    ReleaseRepository repository(temp / "repository");
    World world(repository, temp / "runtime");
    world.repository.publish("1.0.0", game_files("1.0.0"));
    world.install("1.0.0");
    // The pointer is kept to be restored later, then replaced with an empty JSON object the check
    // cannot use.
    const std::string pointer = zorvek::testing::read_file(world.repository.pointer_path());
    zorvek::testing::write_file(world.repository.pointer_path(), "{}");

    ASSERT_FALSE(world.service->check_for_updates().ok());
    EXPECT_EQ(world.service->get_launcher_status()->state, LauncherState::Failed);
    // A plain check leaves `failed` as the retry does, and asks the server again.
    world.repository.take_requests();
    const auto again = world.service->check_for_updates();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().operation, "manifest.latest");
    // The check fetched the pointer again instead of answering from the failure.
    EXPECT_EQ(world.repository.take_requests(1), (Requests{"GET /game/latest.json 200"}));
    EXPECT_EQ(world.service->get_launcher_status()->state, LauncherState::Failed);

    // With the pointer restored, the retry finds 1.0.0 installed and valid, so it ends in Ready.
    zorvek::testing::write_file(world.repository.pointer_path(), pointer);
    const auto retried = world.service->retry_last_operation();
    ASSERT_TRUE(retried.ok()) << retried.error().diagnostic_message;
    EXPECT_EQ(retried->status.state, LauncherState::Ready);
    EXPECT_TRUE(retried->status.play_enabled);
    EXPECT_FALSE(retried->status.last_error.has_value());
}

}  // namespace
}  // namespace zorvek::service
