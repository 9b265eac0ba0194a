/*
 * Tests apply_offline_policy, which runs after an update check fails because the server cannot be
 * reached. Offline play is granted only when the setting allows it and the installed release
 * passes verification against the game files on disk; the launcher then moves to OfflineReady and
 * the service keeps the returned plan. Otherwise the launcher moves to Blocked and records a
 * retryable error whose source message describes the original error. A database or path error is
 * returned without any state change. Each table case starts over with a fresh root and a fresh
 * service in Checking.
 */
#include "zorvek/update/offline_policy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game_folder_fixture.hpp"
#include "zorvek/core/settings_store.hpp"

namespace zorvek::update {
namespace {

using namespace test;

// The error that sends a check to the offline policy.
core::LauncherError unreachable() {
    // The source message is attached to this error, yet the blocked error's source message
    // expected below is built from this error's code, user message and operation instead.
    return core::with_source_message(
        core::new_launcher_error(core::ErrorKind::UpdateServerUnavailable, "Update server request failed.",
                                 "HTTP request failed", true, "http.request"),
        "Couldn't connect to server");
}

class OfflinePolicyTest : public GameFolderTest {
public:
    void SetUp() override {
        GameFolderTest::SetUp();
        start_service();
    }

    // A service over the current root, with a check under way.
    void start_service() {
        // The old service is destroyed before a new one is created over the same root.
        service_.reset();
        auto service = UpdateService::create(new_update_service_config(paths(), temp_ / "key.json", "0.1.3"));
        ASSERT_TRUE(service.ok());
        service_.emplace(std::move(service).value());
        // CheckStarted puts the machine in Checking, the state the policy is called from and the
        // one the error tests expect it to stay in.
        ASSERT_TRUE(service_->state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::CheckStarted)).ok());
    }

    void allow_offline_play(bool allowed) {
        auto settings = core::default_development_settings();
        // Everything except the offline flag stays at the development defaults.
        settings.allow_offline_play = allowed;
        ASSERT_TRUE(core::save_settings_to_database(service_->settings_store(), settings).ok());
    }

    // Two intact game files, recorded as release 2.0.0.
    void install_intact() {
        // The files are written to disk and recorded with the same content, so verification passes
        // until a case changes one of them.
        write_game_file("bin/game", "game binary");
        write_game_file("data/a.pak", std::string(300000, 'a'));
        install("2.0.0", {installed_file("bin/game", "game binary"), installed_file("data/a.pak", std::string(300000, 'a'))});
    }

    // The flag of the service, watched as the check watches it.
    CancellationWatch watch() const { return CancellationWatch{service_->cancellation(), "check.cancel"}; }

    std::optional<UpdateService> service_;
};

// blocked_diagnostic set to nullptr means offline play is expected; otherwise it is the diagnostic
// the Blocked error must carry.
struct PolicyCase {
    const char* name;
    std::function<void(OfflinePolicyTest&)> setup;
    bool allowed;
    const char* blocked_diagnostic;  // nullptr: offline play
};

TEST_F(OfflinePolicyTest, OfflinePlayOnlyForAVerifiedInstallationWithTheSettingOn) {
    // When the setting is off and the files are damaged, the verification diagnostic is reported
    // rather than the setting one, and a release with no files counts as unverified.
    const PolicyCase cases[] = {
        {"intact, allowed", [](auto& t) { t.install_intact(); }, true, nullptr},
        {"intact, disabled", [](auto& t) { t.install_intact(); }, false, "offline play is disabled by launcher settings"},
        {"one byte flipped, allowed",
         [](auto& t) {
             t.install_intact();
             std::string bytes(300000, 'a');
             // A single byte in the middle of the 300000-byte file is changed, so only a check of
             // the whole content catches it.
             bytes[150000] = 'b';
             t.write_game_file("data/a.pak", bytes);
         },
         true, "offline play requires a verified installed release"},
        {"one byte flipped, disabled",
         [](auto& t) {
             t.install_intact();
             t.write_game_file("bin/game", "game binarY");
         },
         false, "offline play requires a verified installed release"},
        {"a file gone, allowed",
         [](auto& t) {
             t.install_intact();
             std::filesystem::remove(t.game_path("bin/game"));
         },
         true, "offline play requires a verified installed release"},
        {"no installed release, allowed", [](auto&) {}, true, "offline play requires a verified installed release"},
        {"a release without files, allowed", [](auto& t) { t.install("2.0.0", {}); }, true,
         "offline play requires a verified installed release"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fresh_root and start_service clear the files, rows and service state of the previous
        // case; the setting is then saved before setup records any release.
        fresh_root();
        start_service();
        allow_offline_play(c.allowed);
        c.setup(*this);

        const auto outcome = apply_offline_policy(*service_, unreachable(), watch());
        if (c.blocked_diagnostic == nullptr) {
            ASSERT_TRUE(outcome.ok()) << outcome.error().diagnostic_message;
            EXPECT_EQ(service_->state_machine().state(), core::LauncherState::OfflineReady);
            const SharedUpdatePlan& plan = outcome.value();
            EXPECT_FALSE(plan->update_required);
            EXPECT_EQ(plan->to_version.as_str(), "2.0.0");
            EXPECT_EQ(plan->files_already_valid.size(), 2u);
            ASSERT_TRUE(service_->current_plan());
            // The service holds the same shared plan that was returned, not a copy.
            EXPECT_EQ(service_->current_plan(), plan) << "the engine keeps the plan it returned";
            continue;
        }
        ASSERT_FALSE(outcome.ok());
        const auto& error = outcome.error();
        // Every refusal keeps the server-unavailable kind, stays retryable and names
        // "offline.policy", so only the diagnostic shows the reason.
        EXPECT_EQ(error.kind, core::ErrorKind::UpdateServerUnavailable);
        EXPECT_EQ(error.user_message, "Update server is unavailable.");
        EXPECT_EQ(error.diagnostic_message, c.blocked_diagnostic);
        EXPECT_TRUE(error.retryable);
        EXPECT_EQ(error.operation, "offline.policy");
        EXPECT_EQ(error.source_message, "UPDATE_SERVER_UNAVAILABLE: Update server request failed. (http.request)");
        // A refusal is also an event: the machine is Blocked, its last error equals the returned
        // one and the service keeps no plan.
        EXPECT_EQ(service_->state_machine().state(), core::LauncherState::Blocked);
        ASSERT_TRUE(service_->state_machine().last_error().has_value());
        EXPECT_EQ(*service_->state_machine().last_error(), error);
        EXPECT_FALSE(service_->current_plan());
    }
}

TEST_F(OfflinePolicyTest, AnUnreadableRowIsReturnedWithoutAnyEvent) {
    allow_offline_play(true);
    install_intact();
    // A stored digest that cannot be parsed makes reading the release fail before any
    // verification.
    ASSERT_EQ(sqlite3_exec(connection_.get(), "UPDATE installed_files SET sha256 = 'not a digest'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    const auto outcome = apply_offline_policy(*service_, unreachable(), watch());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, core::ErrorKind::Database);
    // No event was sent, so the machine is still in Checking.
    EXPECT_EQ(service_->state_machine().state(), core::LauncherState::Checking);
    // Nothing was refused: the engine still takes a new check.
    EXPECT_TRUE(service_->state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::CheckStarted)).ok());
}

TEST_F(OfflinePolicyTest, AnInstalledPathIntoTheStagingFolderIsAFilesystemError) {
    allow_offline_play(true);
    // A recorded path under ".staging" is rejected when it is turned into a game path, before any
    // file is read.
    install("2.0.0", {installed_file(".staging/evil", "x")});
    const auto outcome = apply_offline_policy(*service_, unreachable(), watch());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(outcome.error().operation, "runtime.managed_game_path");
    EXPECT_EQ(service_->state_machine().state(), core::LauncherState::Checking);
}

}  // namespace
}  // namespace zorvek::update
