#pragma once

// What the command tests share: a launcher over a runtime root in a temp folder, in development mode,
// with its update server (nginx serving releases signed by zorvek-publish), the events it emits
// recorded, and requests sent through the real dispatcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "release_repository.hpp"
#include "shell_test_support.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/value.hpp"
#include "zorvek/shell/launcher_app_state.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::shell::test {

namespace fs = std::filesystem;

// The names of the events, in emission order.
inline std::vector<std::string> event_names(const std::vector<Emitted>& events) {
    std::vector<std::string> names;
    for (const Emitted& event : events) {
        names.push_back(event.event);
    }
    return names;
}

// A JSON text parsed; the test fails when it is not JSON.
inline json::Value parse(std::string_view text) {
    auto value = json::parse_document(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? std::move(value).value() : json::Value();
}

// The member `key` of an object; a null value when there is none (the test then fails).
inline const json::Value& at(const json::Value& object, std::string_view key) {
    static const json::Value kMissing;
    for (const json::Member& member : object.members) {
        if (member.key == key) {
            return member.value;
        }
    }
    ADD_FAILURE() << "no member " << key;
    return kMissing;
}

// The JSON text of a successful answer ("ok " stripped); the test fails on an error answer.
inline json::Value ok_value(const std::string& answer) {
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return answer.rfind("ok ", 0) == 0 ? parse(std::string_view(answer).substr(3)) : json::Value();
}

// The state of a "launcher://status-changed" sent while an update or repair works (downloading,
// verifying, applying, repairing); empty for every other event.
inline std::string working_phase(const Emitted& event) {
    if (event.event != "launcher://status-changed") {
        return {};
    }
    const json::Value status = parse(event.payload);
    for (const json::Member& member : status.members) {
        if (member.key == "state" && (member.value.text == "downloading" || member.value.text == "verifying" ||
                                      member.value.text == "applying" || member.value.text == "repairing")) {
            return member.value.text;
        }
    }
    return {};
}

class LauncherUnderTest {
public:
    LauncherUnderTest()
        : repository_(folder_ / "update-server"),
          state_([this] {
              LauncherEnvironment environment = development_environment(runtime_root());
              environment.public_key = repository_.public_key().string();
              return build_launcher_context(environment, build_at(folder_ / "checkout"));
          }) {}

    const zorvek::testing::TempFolder& folder() const { return folder_; }
    fs::path runtime_root() const { return folder_ / "runtime"; }
    fs::path game_dir() const { return runtime_root() / "game"; }
    fs::path logs_dir() const { return runtime_root() / "launcher" / "logs"; }
    service::test::ReleaseRepository& repository() { return repository_; }
    LauncherAppState& state() { return state_; }
    RecordingApp& app() { return app_; }

    // One request through the dispatcher: "ok RESULT" or "err TEXT".
    std::string request(std::string_view command, std::string_view args_json = "{}") {
        return test::request(state_, app_, command, args_json);
    }

    // The events emitted since the last call.
    std::vector<Emitted> take_events() {
        std::vector<Emitted> all = app_.events();
        std::vector<Emitted> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    // Saves the settings through save_settings, in the array form: the update server of the test, the
    // game folder "game", the stable channel, and the two flags given.
    void save_settings(bool close_launcher_on_play, bool allow_offline_play = true) {
        std::string origin = repository_.origin();
        origin.pop_back();  // no "/" at the end, as the default
        const std::string answer =
            request("save_settings", R"({"settings":[")" + origin + R"(","game","stable",)" +
                                         (close_launcher_on_play ? "true," : "false,") +
                                         (allow_offline_play ? "true" : "false") + ",4,30]}");
        ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        take_events();
    }

    // Points the launcher at the test's update server; the launcher stays open when the game starts.
    void use_update_server() { save_settings(false); }

private:
    zorvek::testing::TempFolder folder_;
    service::test::ReleaseRepository repository_;
    LauncherAppState state_;
    RecordingApp app_;
    std::size_t seen_ = 0;
};

}  // namespace zorvek::shell::test
