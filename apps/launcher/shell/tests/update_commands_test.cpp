// The update commands through the dispatcher against nginx serving releases signed by zorvek-publish:
// what each answers and the events it emits, in order, before its answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_test_support.hpp"

namespace zorvek::shell {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::event_names;
using test::LauncherUnderTest;
using test::ok_value;

// Lays out the published `version` in the game folder and the database, as a finished update does.
void install(LauncherUnderTest& launcher, std::string_view version) {
    const auto done = launcher.state().with_service([&](service::LauncherService& service) -> core::CoreResult<void> {
        service::test::install_published(launcher.repository(), version, service.update_service().runtime_paths(),
                                         service.update_service().database());
        return {};
    });
    ASSERT_TRUE(done.ok());
}

TEST(UpdateCommands, InitializeAndStatusReportTheIdleLauncher) {
    LauncherUnderTest launcher;
    const std::string initialized = launcher.request("initialize_launcher");
    const json::Value status = ok_value(initialized);
    EXPECT_EQ(at(status, "state").text, "idle");
    EXPECT_FALSE(at(status, "playEnabled").boolean);
    const auto events = launcher.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (test::Emitted{"launcher://status-changed", initialized.substr(3)}));

    // The status is read without any event.
    EXPECT_EQ(launcher.request("get_launcher_status"), initialized);
    EXPECT_TRUE(launcher.take_events().empty());
}

TEST(UpdateCommands, ACheckAnnouncesTheStatusAndReadyToPlayOnlyWhenPlayIsEnabled) {
    LauncherUnderTest launcher;
    launcher.use_update_server();
    launcher.repository().publish("1.0.0", service::test::game_files("1.0.0"));

    // Installed and current: status-changed, then ready-to-play with the same record.
    install(launcher, "1.0.0");
    const json::Value current = ok_value(launcher.request("check_for_updates"));
    EXPECT_FALSE(at(at(current, "plan"), "update_required").boolean);
    EXPECT_EQ(at(at(current, "status"), "state").text, "ready");
    const auto events = launcher.take_events();
    ASSERT_EQ(event_names(events),
              (std::vector<std::string>{"launcher://status-changed", "launcher://ready-to-play"}));
    EXPECT_EQ(events[0].payload, events[1].payload);
    EXPECT_EQ(test::parse(events[0].payload), at(current, "status"));

    // The retry is a check too, but announces only the status.
    const json::Value retried = ok_value(launcher.request("retry_last_operation"));
    EXPECT_TRUE(at(at(retried, "status"), "playEnabled").boolean);
    EXPECT_EQ(event_names(launcher.take_events()), std::vector<std::string>{"launcher://status-changed"});

    // A newer release: an update is required and play is not enabled, so there is no ready-to-play.
    launcher.repository().publish("1.1.0", service::test::game_files("1.1.0"));
    const json::Value outdated = ok_value(launcher.request("check_for_updates"));
    EXPECT_TRUE(at(at(outdated, "plan"), "update_required").boolean);
    EXPECT_EQ(at(at(outdated, "plan"), "to_version").text, "1.1.0");
    EXPECT_EQ(at(at(outdated, "status"), "state").text, "update_required");
    EXPECT_EQ(event_names(launcher.take_events()), std::vector<std::string>{"launcher://status-changed"});
}

TEST(UpdateCommands, AFailedCheckSendsOneOperationFailedMatchingItsAnswer) {
    LauncherUnderTest launcher;
    launcher.use_update_server();
    launcher.repository().publish("1.0.0", service::test::game_files("1.0.0"));
    // The manifest no longer matches what the pointer vouches for.
    launcher.repository().edit(launcher.repository().manifest_path("1.0.0"), "\"1.0.0\"", "\"1.0.1\"");

    for (const std::string_view command : {"check_for_updates", "retry_last_operation"}) {
        const std::string answer = launcher.request(command);
        ASSERT_EQ(answer.rfind("err ", 0), 0u) << answer;
        const auto events = launcher.take_events();
        ASSERT_EQ(event_names(events), std::vector<std::string>{"launcher://operation-failed"}) << command;
        const json::Value error = test::parse(events[0].payload);
        EXPECT_EQ(answer, "err " + at(error, "code").text + ": " + at(error, "message").text) << command;
        EXPECT_NE(at(error, "code").text, "INTERNAL") << command;
        // The failure is the status's last error.
        EXPECT_EQ(at(ok_value(launcher.request("get_launcher_status")), "lastError"), error) << command;
    }
}

}  // namespace
}  // namespace zorvek::shell
