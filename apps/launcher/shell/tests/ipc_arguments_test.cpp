// The arguments of IPC requests as the page sends them: every extraction failure with its exact text,
// through the dispatcher the host calls, and the values the bodies receive.
#include <gtest/gtest.h>

#include <string>

#include "shell_test_support.hpp"
#include "zorvek/shell/ipc_arguments.hpp"

namespace zorvek::shell {
namespace {

using test::RecordingApp;

// The seven settings in field order, as an object body and as array elements.
constexpr std::string_view kUrl = R"("update_base_url":"http://127.0.0.1:7878")";
constexpr std::string_view kGame = R"("game_install_directory":"game")";
constexpr std::string_view kChannel = R"("update_channel":"beta")";
constexpr std::string_view kClose = R"("close_launcher_on_play":true)";
constexpr std::string_view kOffline = R"("allow_offline_play":false)";
constexpr std::string_view kParallel = R"("max_parallel_downloads":4)";
constexpr std::string_view kTimeout = R"("request_timeout_seconds":30)";
constexpr std::string_view kSevenValues = R"("http://127.0.0.1:7878","game","beta",true,false,4,30)";

std::string object(std::initializer_list<std::string_view> members) {
    std::string text = "{";
    for (const std::string_view member : members) {
        text += (text.size() > 1 ? "," : "");
        text += member;
    }
    return text + "}";
}

std::string save_settings_args(const std::string& settings) { return R"({"settings":)" + settings + "}"; }

// A state whose service cannot be built, so no request of this table touches the disk.
LauncherAppState no_service_state() {
    return LauncherAppState([]() -> core::CoreResult<service::LauncherService> {
        return fail(core::new_launcher_error(core::ErrorKind::Configuration, "No service here.",
                                             "the argument tests build no service", false, "test.no_service"));
    });
}

struct Case {
    std::string_view command;
    std::string args;
    // The exact answer, or empty when the arguments must pass (the answer is then the body's, which is
    // never an invalid-arguments text).
    std::string refusal;
};

TEST(IpcArguments, RequestsAreRefusedWithTheExactTextsBeforeAnyBodyRuns) {
    const std::string close_first_two_wrong =
        object({R"("close_launcher_on_play":"yes")", kUrl, kGame, kChannel, R"("allow_offline_play":"no")", kParallel, kTimeout});
    const Case cases[] = {
        // Command names match byte for byte.
        {"get_News", "{}", "err Command get_News not found"},
        {"Get_app_info", "{}", "err Command Get_app_info not found"},
        {"get_app_info ", "{}", "err Command get_app_info  not found"},
        // Required texts: every string, the empty one too; absent keys in table order; no object at all.
        {"login_account", R"({"loginId":"player"})",
         "err invalid args `password` for command `login_account`: command login_account missing required key password"},
        {"login_account", "{}",
         "err invalid args `loginId` for command `login_account`: command login_account missing required key loginId"},
        {"register_account", "[\"player\",\"secret-pass\"]",
         "err invalid args `loginId` for command `register_account`: command register_account missing required key loginId"},
        {"login_account", R"({"loginId":5,"password":"x"})",
         "err invalid args `loginId` for command `login_account`: invalid type: integer `5`, expected a string"},
        {"login_account", R"({"loginId":"","password":"","other":[1]})", ""},
        {"create_game_ticket", R"({"serverId":"s1"})",
         "err invalid args `channelId` for command `create_game_ticket`: command create_game_ticket missing required key channelId"},
        {"create_game_ticket", R"({"serverId":null,"channelId":"c"})",
         "err invalid args `serverId` for command `create_game_ticket`: invalid type: null, expected a string"},
        // The play mode: exact names, or the single-key object form.
        {"launch_game_with_mode", "{}",
         "err invalid args `playMode` for command `launch_game_with_mode`: command launch_game_with_mode missing required key playMode"},
        {"launch_game_with_mode", R"({"playMode":"Online"})",
         "err invalid args `playMode` for command `launch_game_with_mode`: unknown variant `Online`, expected `online` or `offline_ready`"},
        {"launch_game_with_mode", R"({"playMode":1})",
         "err invalid args `playMode` for command `launch_game_with_mode`: invalid type: integer `1`, expected string or map"},
        {"launch_game_with_mode", R"({"playMode":{"online":null},"serverId":"s","channelId":"c"})", ""},
        // Optional texts: absent or null is no value, a number fails before the body.
        {"launch_game_with_mode", R"({"playMode":"offline_ready"})", ""},
        {"launch_game_with_mode", R"({"playMode":"offline_ready","serverId":null,"channelId":null})", ""},
        {"launch_game_with_mode", R"({"playMode":"offline_ready","serverId":7})",
         "err invalid args `serverId` for command `launch_game_with_mode`: invalid type: integer `7`, expected a string"},
        // The playMode is taken first, so its failure wins over a bad serverId.
        {"launch_game_with_mode", R"({"playMode":"online ","serverId":7})",
         "err invalid args `playMode` for command `launch_game_with_mode`: unknown variant `online `, expected `online` or `offline_ready`"},
        // Settings, object form: a missing key is named, the first in field order.
        {"save_settings", "{}",
         "err invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
        {"save_settings", save_settings_args(object({kUrl, kGame, kClose, kOffline, kParallel, kTimeout})),
         "err invalid args `settings` for command `save_settings`: missing field `update_channel`"},
        {"save_settings", save_settings_args(object({kUrl, kGame, kClose, kOffline, kParallel})),
         "err invalid args `settings` for command `save_settings`: missing field `update_channel`"},
        // Two wrong values: keys are read in byte order (allow_... before close_...), not document order.
        {"save_settings", save_settings_args(close_first_two_wrong),
         "err invalid args `settings` for command `save_settings`: invalid type: string \"no\", expected a boolean"},
        // A wrong value ends the reading before a missing key is looked for.
        {"save_settings",
         save_settings_args(object({kUrl, kGame, kClose, kOffline, R"("max_parallel_downloads":300)", kTimeout})),
         "err invalid args `settings` for command `save_settings`: invalid value: integer `300`, expected u8"},
        {"save_settings", save_settings_args(object({kUrl, R"("game_install_directory":null)", kChannel, kClose, kOffline, kParallel, kTimeout})),
         "err invalid args `settings` for command `save_settings`: invalid type: null, expected a string"},
        {"save_settings", save_settings_args(object({kUrl, kGame, R"("update_channel":"Beta")", kClose, kOffline, kParallel, kTimeout})),
         "err invalid args `settings` for command `save_settings`: unknown variant `Beta`, expected one of `stable`, `beta`, `development`"},
        {"save_settings", save_settings_args("\"x\""),
         "err invalid args `settings` for command `save_settings`: invalid type: string \"x\", expected struct LauncherSettings"},
        // In range for the type, out of range for the rules: extraction passes, the save judges.
        {"save_settings", save_settings_args(object({kUrl, kGame, kChannel, kClose, kOffline, R"("max_parallel_downloads":0)", kTimeout})), ""},
        {"save_settings", save_settings_args(object({kUrl, kGame, kChannel, kClose, kOffline, R"("max_parallel_downloads":17)", kTimeout})), ""},
        {"save_settings", save_settings_args(object({kUrl, kGame, kChannel, kClose, kOffline, kParallel, kTimeout, R"("theme":{"dark":[true]})"})), ""},
        // Settings, array form: exactly seven values in field order.
        {"save_settings", save_settings_args("[" + std::string(kSevenValues) + "]"), ""},
        {"save_settings", save_settings_args(R"(["http://127.0.0.1:7878","game","beta",true,false,4])"),
         "err invalid args `settings` for command `save_settings`: invalid length 6, expected struct LauncherSettings with 7 elements"},
        {"save_settings", save_settings_args("[" + std::string(kSevenValues) + ",1]"),
         "err invalid args `settings` for command `save_settings`: invalid length 8, expected fewer elements in array"},
        {"save_settings", save_settings_args(R"(["http://127.0.0.1:7878","game","beta","yes",false,4,30,1])"),
         "err invalid args `settings` for command `save_settings`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const Case& c : cases) {
        LauncherAppState state = no_service_state();
        RecordingApp app;
        const std::string got = test::request(state, app, c.command, c.args);
        if (c.refusal.empty()) {
            EXPECT_NE(got.rfind("err invalid args", 0), 0u) << c.command << ' ' << c.args << " -> " << got;
        } else {
            EXPECT_EQ(got, c.refusal) << c.command << ' ' << c.args;
            // A refused request touches nothing: no event, no busy flag left behind.
            EXPECT_TRUE(app.events().empty()) << c.command << ' ' << c.args;
        }
        EXPECT_FALSE(state.operation_in_progress().load()) << c.command << ' ' << c.args;
    }
}

TEST(IpcArguments, BodiesReceiveTheValuesThePageSent) {
    // Optional texts: absent and null are alike; a string is kept exactly, the empty one too.
    for (const std::string_view args : {"{}", R"({"serverId":null})", "[1,2]", "not json"}) {
        const IpcArguments arguments("launch_game_with_mode", args);
        const auto server = arguments.optional_text("serverId");
        ASSERT_TRUE(server.ok()) << args;
        EXPECT_FALSE(server.value().has_value()) << args;
    }
    EXPECT_EQ(IpcArguments("c", R"({"serverId":" s1 "})").optional_text("serverId").value(), " s1 ");
    EXPECT_EQ(IpcArguments("c", R"({"serverId":""})").optional_text("serverId").value(), "");

    // The last of equal keys counts, as the page's object is decoded into a map.
    EXPECT_EQ(IpcArguments("c", R"({"loginId":"first","loginId":"last"})").required_text("loginId").value(), "last");

    const struct {
        std::string_view args;
        PlayModeRequest mode;
    } modes[] = {
        {R"({"playMode":"online"})", PlayModeRequest::Online},
        {R"({"playMode":"offline_ready"})", PlayModeRequest::OfflineReady},
        {R"({"playMode":{"offline_ready":null}})", PlayModeRequest::OfflineReady},
    };
    for (const auto& m : modes) {
        const auto mode = IpcArguments("launch_game_with_mode", m.args).play_mode("playMode");
        ASSERT_TRUE(mode.ok()) << m.args;
        EXPECT_EQ(mode.value(), m.mode) << m.args;
    }

    // Both forms of the settings give the same record; keys outside the seven are ignored, and values
    // the save will refuse (no downloads at all) still arrive as sent.
    core::LauncherSettings expected;
    expected.update_base_url = "http://127.0.0.1:7878";
    expected.game_install_directory = "game";
    expected.update_channel = contract::UpdateChannel::Beta;
    expected.close_launcher_on_play = true;
    expected.allow_offline_play = false;
    expected.max_parallel_downloads = 4;
    expected.request_timeout_seconds = 30;
    const auto from_object = IpcArguments("save_settings", save_settings_args(object(
        {kTimeout, kParallel, kOffline, kClose, R"("update_channel":{"beta":null})", kGame, kUrl, R"("x":null)"})))
                                 .settings("settings");
    ASSERT_TRUE(from_object.ok()) << from_object.error();
    EXPECT_EQ(from_object.value(), expected);
    const auto from_array =
        IpcArguments("save_settings", save_settings_args("[" + std::string(kSevenValues) + "]")).settings("settings");
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_EQ(from_array.value(), expected);

    const auto zero = IpcArguments("save_settings", save_settings_args(object({kUrl, kGame, kChannel, kClose, kOffline,
                                                                              R"("max_parallel_downloads":0)",
                                                                              R"("request_timeout_seconds":18446744073709551615)"})))
                          .settings("settings");
    ASSERT_TRUE(zero.ok()) << zero.error();
    EXPECT_EQ(zero->max_parallel_downloads, 0);
    EXPECT_EQ(zero->request_timeout_seconds, 18446744073709551615ull);
}

}  // namespace
}  // namespace zorvek::shell
