#pragma once

// What the shell's tests share: an application handle that records what commands emit, a development
// environment over a temp folder, and one request through the real dispatcher.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvek/host/dispatcher.hpp"
#include "zorvek/shell/launcher_app_state.hpp"
#include "zorvek/shell/launcher_context.hpp"
#include "zorvek/shell/launcher_dispatcher.hpp"

namespace zorvek::shell::test {

struct Emitted {
    std::string event;
    std::string payload;

    friend bool operator==(const Emitted&, const Emitted&) = default;
};

class RecordingApp final : public host::AppHandle {
public:
    void emit(std::string_view event, std::string_view payload_json) override {
        const std::lock_guard held(mutex_);
        events_.push_back({std::string(event), std::string(payload_json)});
        emitted_at_.push_back(std::chrono::steady_clock::now());
    }
    void request_exit(int status) override {
        const std::lock_guard held(mutex_);
        exits_.push_back(status);
    }
    std::vector<Emitted> events() const {
        const std::lock_guard held(mutex_);
        return events_;
    }
    std::vector<int> exits() const {
        const std::lock_guard held(mutex_);
        return exits_;
    }
    // When each event of events() was emitted.
    std::vector<std::chrono::steady_clock::time_point> emitted_at() const {
        const std::lock_guard held(mutex_);
        return emitted_at_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Emitted> events_;
    std::vector<std::chrono::steady_clock::time_point> emitted_at_;
    std::vector<int> exits_;
};

// The answer of one request as text: "ok " + the result's JSON, or "err " + the error text.
inline std::string answer(const host::CommandResult& result) {
    return result.ok() ? "ok " + result.value() : "err " + result.error();
}

// The next place in the order of the page's asks, as the window's host numbers them: requests made one
// after another are asked one after another.
inline host::AskOrder next_ask() {
    static std::atomic<host::AskOrder> asks{0};
    return ++asks;
}

// One request through the dispatcher the host calls; an unknown name gives the host's not-found text.
inline std::string request(LauncherAppState& state, host::AppHandle& app, std::string_view command,
                           std::string_view args_json = "{}", host::AskOrder asked = next_ask()) {
    LauncherDispatcher dispatcher(state);
    return answer(dispatcher.dispatch(command, args_json, asked, app));
}

// A build whose checkout lies at `repository_root` (the shell's sources three levels below it).
inline BuildFacts build_at(const std::filesystem::path& repository_root) {
    return BuildFacts{repository_root / "apps" / "launcher" / "shell", std::nullopt};
}

// Development mode with the runtime root `home`.
inline LauncherEnvironment development_environment(const std::filesystem::path& home) {
    LauncherEnvironment environment;
    environment.dev_update_origin = "1";
    environment.zorvek_home = home.string();
    return environment;
}

}  // namespace zorvek::shell::test
