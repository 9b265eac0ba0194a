// What the player meets, command after command, through the dispatcher against nginx serving releases
// signed by zorvek-publish: every step ends in a state the launcher can go on from and in an answer the
// player can read, never in an internal error for a state the command does not take. One row per
// scenario, its steps in order; every step is held to the same rules (see run_step).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <thread>

#include "zorvek/host/command_lanes.hpp"

#include "command_test_support.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::shell {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::ok_value;

// Holds the launcher's database locked from a connection of its own while a download ends: the lock is
// taken once the download has reported its first file and given back once the command has reported its
// failure, so every write and read of the launcher in between fails, the download's last history write
// among them.
class LockAcrossDownloadEnd {
public:
    LockAcrossDownloadEnd(const fs::path& database, const test::RecordingApp& app)
        : thread_([database, &app] {
              sqlite3* raw = nullptr;
              ASSERT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
              const std::unique_ptr<sqlite3, int (*)(sqlite3*)> connection(raw, sqlite3_close);
              sqlite3_busy_timeout(raw, 5000);
              ASSERT_TRUE(wait_for_event(app, "launcher://update-progress"));
              ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
              EXPECT_TRUE(wait_for_event(app, "launcher://operation-failed"));
              EXPECT_EQ(sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
          }) {}

private:
    static bool wait_for_event(const test::RecordingApp& app, std::string_view name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& event : app.events()) {
                if (event.event == name) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::jthread thread_;
};

// A launcher, and a port where an update server of the scenario's own can come and go.
struct World {
    test::LauncherUnderTest launcher;
    std::uint16_t port = zorvek::testing::unused_loopback_port();
    zorvek::testing::TempFolder server_state;
    std::optional<zorvek::testing::ServerProcess> server;

    std::string port_origin() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    void save_settings(const std::string& origin, bool allow_offline_play) {
        const std::string answer = launcher.request(
            "save_settings", R"({"settings":[")" + origin.substr(0, origin.size() - 1) + R"(","game","stable",false,)" +
                                 (allow_offline_play ? "true" : "false") + ",4,30]}");
        ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    }
    // nginx over the repository's folder on the scenario's port, with its further options.
    void start_server(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"--root", launcher.repository().server_root().string(), "--state-dir",
                                      server_state.path().string(), "--port", std::to_string(port)};
        args.insert(args.end(), options.begin(), options.end());
        server.emplace("nginx-update-server", args);
    }
    void install(std::string_view version, const std::map<std::string, std::uint64_t>& zero_files = {}) {
        const auto done = launcher.state().with_service([&](service::LauncherService& service) -> core::CoreResult<void> {
            service::test::install_published(launcher.repository(), version, service.update_service().runtime_paths(),
                                             service.update_service().database(), zero_files);
            return {};
        });
        ASSERT_TRUE(done.ok());
    }
    void flip_byte(const std::string& path, std::size_t at_byte) {
        std::string bytes = zorvek::testing::read_file(launcher.game_dir() / path);
        bytes[at_byte] ^= 0x01;
        zorvek::testing::write_file(launcher.game_dir() / path, bytes);
    }
    service::test::GameFiles game_folder() const { return service::test::game_folder(runtime_paths()); }
    // From the next download's first report until its command has failed (see LockAcrossDownloadEnd).
    void lock_database_across_download_end() {
        database_lock.emplace(runtime_paths().database_path, launcher.app());
    }
    std::optional<LockAcrossDownloadEnd> database_lock;
    core::RuntimePaths runtime_paths() const { return core::runtime_paths_from_root(launcher.runtime_root()).value(); }
};

struct Step {
    std::string_view command;
    const char* state;                       // the launcher's state afterwards
    const char* failure = nullptr;           // the answer when the command fails: "CODE: message"
    std::vector<std::string> phases = {};    // the states of the status events sent while it works
    std::function<void(World&)> before = {}; // what changes in the world first
};

struct Scenario {
    const char* name;
    std::function<void(World&)> setup;
    std::vector<Step> steps;
    std::function<void(World&)> after = {};
};

std::uint64_t number(const json::Value& value) { return value.kind == json::Kind::Null ? 0 : std::stoull(value.text); }

// A progress report claims no more than it measured: no rate and no time left while well under a second
// and well under 1 MiB have passed since the command began (the run began later still), and a time left
// no longer than the remaining bytes take at the rate it states.
void expect_sensible_progress(const json::Value& progress, std::chrono::duration<double> since_command) {
    const std::uint64_t rate = number(at(progress, "bytes_per_second"));
    const std::uint64_t done = number(at(progress, "overall_bytes_downloaded"));
    const std::uint64_t total = number(at(progress, "total_bytes"));
    const json::Value& left = at(progress, "estimated_remaining_seconds");
    if (since_command.count() < 0.5 && done < (512u << 10)) {
        EXPECT_EQ(rate, 0u) << done << " bytes after " << since_command.count() << " s";
        EXPECT_EQ(left.kind, json::Kind::Null) << done << " bytes after " << since_command.count() << " s";
    }
    if (left.kind != json::Kind::Null) {
        ASSERT_GT(rate, 0u) << "a time left without a rate";
        const double at_rate = std::ceil(static_cast<double>(total - done) / static_cast<double>(rate));
        EXPECT_LE(static_cast<double>(std::stoull(left.text)), at_rate) << "time left above the remaining bytes' time";
    }
}

// One step and the rules every step keeps: the answer (a status in the expected state, or the expected
// failure, never INTERNAL), the failure event saying what the answer says, the working phases announced
// in order, each progress report sensible (when asked), and the status of a phase after the download keeping the
// download's last report so the page keeps its bar.
// Whether the figures of each progress report are held to expect_sensible_progress.
enum class Figures { Unchecked, Checked };

void run_step(World& world, const Step& step, Figures figures) {
    SCOPED_TRACE(std::string(step.command));
    if (step.before) {
        step.before(world);
    }
    world.launcher.take_events();
    const std::size_t earlier = world.launcher.app().events().size();
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = world.launcher.request(step.command);
    const auto events = world.launcher.take_events();
    const auto emitted_at = world.launcher.app().emitted_at();

    EXPECT_EQ(answer.find("INTERNAL"), std::string::npos) << answer;
    if (step.failure != nullptr) {
        EXPECT_EQ(answer, "err " + std::string(step.failure));
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events.back().event, "launcher://operation-failed");
        const json::Value record = test::parse(events.back().payload);
        EXPECT_EQ(answer, "err " + at(record, "code").text + ": " + at(record, "message").text);
    } else {
        const json::Value result = ok_value(answer);
        const bool check = step.command == "check_for_updates" || step.command == "retry_last_operation";
        EXPECT_EQ(at(check ? at(result, "status") : result, "state").text, step.state);
    }
    EXPECT_EQ(at(ok_value(world.launcher.request("get_launcher_status")), "state").text, step.state);

    std::vector<std::string> phases;
    std::optional<std::string> last_progress;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const test::Emitted& event = events[i];
        if (event.event == "launcher://update-progress") {
            last_progress = event.payload;
            if (figures == Figures::Checked) {
                expect_sensible_progress(test::parse(event.payload), emitted_at.at(earlier + i) - started);
            }
            continue;
        }
        const std::string phase = test::working_phase(event);
        if (phase.empty()) {
            continue;
        }
        phases.push_back(phase);
        if ((phase == "verifying" || phase == "applying") && last_progress) {
            EXPECT_NE(event.payload.find("\"progress\":" + *last_progress + "}"), std::string::npos)
                << phase << ": " << event.payload << " without the last report " << *last_progress;
        }
    }
    EXPECT_EQ(phases, step.phases);
}

void run_scenarios(const std::vector<Scenario>& scenarios, Figures figures = Figures::Unchecked) {
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        World world;
        scenario.setup(world);
        for (const Step& step : scenario.steps) {
            run_step(world, step, figures);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        if (scenario.after) {
            scenario.after(world);
        }
        EXPECT_FALSE(world.launcher.state().operation_in_progress().load());
    }
}

constexpr const char* kServerUnavailable = "UPDATE_SERVER_UNAVAILABLE: Servidor local de atualizacao indisponivel.";

// Release 1.0.0 published and installed, the launcher pointed at the repository's server.
void installed_release(World& world) {
    world.launcher.use_update_server();
    world.launcher.repository().publish("1.0.0", service::test::game_files("1.0.0"));
    world.install("1.0.0");
}

TEST(CommandScenarios, EveryEnabledStepEndsInAStateAndAnAnswerThePlayerCanGoOnFrom) {
    run_scenarios({
        {"server down at start, then back: the next check leaves blocked on its own",
         [](World& w) {
             w.launcher.repository().publish("1.0.0", service::test::game_files("1.0.0"), {.base_url = w.port_origin()});
             w.install("1.0.0");
             w.save_settings(w.port_origin(), false);
         },
         {
             {"initialize_launcher", "idle"},
             {"check_for_updates", "blocked", kServerUnavailable},
             {"check_for_updates", "blocked", kServerUnavailable},
             {"check_for_updates", "ready", nullptr, {}, [](World& w) { w.start_server(); }},
         }},
        {"a repair right after start, the install intact",
         installed_release,
         {
             {"initialize_launcher", "idle"},
             {"repair_installation", "ready", nullptr, {"repairing"}},
         }},
        {"one byte flipped: checks keep finding it, the repair puts it right",
         [](World& w) {
             installed_release(w);
             w.flip_byte("data/a.pak", 35000);
         },
         {
             {"initialize_launcher", "idle"},
             {"check_for_updates", "update_required"},
             {"check_for_updates", "update_required"},
             {"repair_installation", "ready", nullptr, {"repairing"}},
             {"check_for_updates", "ready"},
         },
         [](World& w) { EXPECT_EQ(w.game_folder(), service::test::game_files("1.0.0")); }},
        {"a repair while an update to another release waits is refused in words; the update comes first",
         [](World& w) {
             installed_release(w);
             w.launcher.repository().publish("1.1.0", service::test::game_files("1.1.0"));
         },
         {
             {"check_for_updates", "update_required"},
             {"repair_installation", "update_required",
              "UPDATE_PLANNING: A atualização pendente precisa ser instalada antes do reparo."},
             // The server gone: the waiting update stays, and the answer says so.
             {"check_for_updates", "update_required",
              "UPDATE_SERVER_UNAVAILABLE: Servidor de atualização indisponível; a atualização pendente foi mantida.",
              {}, [](World& w) { w.save_settings(w.port_origin(), true); }},
             {"download_and_apply_update", "ready", nullptr, {"downloading", "verifying", "applying"},
              [](World& w) { w.launcher.use_update_server(); }},
         },
         [](World& w) { EXPECT_EQ(w.game_folder(), service::test::game_files("1.1.0")); }},
        {"an update announces each phase in order",
         [](World& w) {
             w.launcher.use_update_server();
             w.launcher.repository().publish("1.0.0", service::test::game_files("1.0.0"));
         },
         {
             {"initialize_launcher", "idle"},
             {"check_for_updates", "update_required"},
             {"download_and_apply_update", "ready", nullptr, {"downloading", "verifying", "applying"}},
             // Nothing left to install: the status is the answer, whatever plan is still held.
             {"download_and_apply_update", "ready"},
             {"repair_installation", "ready", nullptr, {"repairing"}},
             {"download_and_apply_update", "ready"},
         },
         [](World& w) { EXPECT_EQ(w.game_folder(), service::test::game_files("1.0.0")); }},
        {"after a failed download the next attempt starts over from a fresh check",
         [](World& w) {
             w.launcher.use_update_server();
             w.launcher.repository().publish("1.0.0", service::test::game_files("1.0.0"));
         },
         {
             {"check_for_updates", "update_required"},
             {"download_and_apply_update", "failed", "HASH_MISMATCH: Falha na verificacao de integridade.",
              {"downloading"},
              [](World& w) {
                  zorvek::testing::write_file(w.launcher.repository().served_file("1.0.0", "data/maps/b.pak"),
                                              "map b of 6.6.6");
              }},
             {"download_and_apply_update", "ready", nullptr, {"downloading", "verifying", "applying"},
              [](World& w) {
                  zorvek::testing::write_file(w.launcher.repository().served_file("1.0.0", "data/maps/b.pak"),
                                              service::test::game_files("1.0.0").at("data/maps/b.pak"));
              }},
         },
         [](World& w) { EXPECT_EQ(w.game_folder(), service::test::game_files("1.0.0")); }},
    });
}

// A history write that fails as a download ends (another program holds the database, or the disk is full)
// leaves the launcher failed, not verifying with nothing running: the repair, the retry, the check and the
// update all go on from there at once, and the download's row does not stay "started".
TEST(CommandScenarios, ADatabaseLockedAsADownloadEndsLeavesNothingStuck) {
    // The large file changes too, so the download has a file to fetch after its first report.
    const std::map<std::string, std::uint64_t> large = {{"data/large.pak", std::uint64_t{32} << 20}};
    const std::map<std::string, std::uint64_t> larger = {{"data/large.pak", std::uint64_t{48} << 20}};
    run_scenarios({
        {"the download's last history write fails",
         [&](World& w) {
             w.launcher.use_update_server();
             w.launcher.repository().publish("1.0.0", {{"bin/game", "game program 1.0.0"}}, {.zero_files = large});
             w.install("1.0.0", large);
             w.launcher.repository().publish("1.0.1", {{"bin/game", "game program 1.0.1"}}, {.zero_files = larger});
         },
         {
             {"download_and_apply_update", "failed", "DATABASE: Falha no banco de dados local.", {"downloading"},
              [](World& w) { w.lock_database_across_download_end(); }},
             {"repair_installation", "ready", nullptr, {"repairing"}, [](World& w) { w.database_lock.reset(); }},
             {"retry_last_operation", "update_required"},
             {"check_for_updates", "update_required"},
             {"download_and_apply_update", "ready", nullptr, {"downloading", "verifying", "applying"}},
         },
         [&](World& w) {
             EXPECT_EQ(zorvek::testing::read_file(w.launcher.game_dir() / "bin/game"), "game program 1.0.1");
             EXPECT_EQ(fs::file_size(w.launcher.game_dir() / "data/large.pak"), larger.begin()->second);
             const auto history = ok_value(w.launcher.request("get_update_history")).elements;
             ASSERT_EQ(history.size(), 3u) << "the download that failed, then the download and the apply of 1.0.1";
             EXPECT_EQ(at(history[0], "status").text, "failed");
             EXPECT_EQ(at(history[0], "errorCode").text, "INTERNAL");
             for (const auto& row : history) {
                 EXPECT_NE(at(row, "status").text, "started");
             }
         }},
    });
}

// The first report of a download comes after a file of a few bytes, well before a second has passed.
TEST(CommandScenarios, TheFirstProgressReportClaimsNoRateItHasNotMeasured) {
    run_scenarios({
        {"a small file first, then a large one",
         [](World& w) {
             w.launcher.use_update_server();
             w.launcher.repository().publish(
                 "1.0.0", {{"bin/game", "game program"}, {"data/large.pak", std::string(24u << 20, 'x')}});
         },
         {
             {"check_for_updates", "update_required"},
             {"download_and_apply_update", "ready", nullptr, {"downloading", "verifying", "applying"}},
         }},
    }, Figures::Checked);
}

// The commands as the window's host runs them: the page's asks numbered in order as they arrive, every
// command on one serial worker, the cancel on a lane of its own; each answer kept under its command's name.
class HostLanes {
public:
    explicit HostLanes(test::LauncherUnderTest& launcher) : launcher_(launcher) {}

    void ask(std::string command) {
        const host::AskOrder asked = ++asks_;
        auto task = [this, command, asked] {
            std::string answer = test::request(launcher_.state(), launcher_.app(), command, "{}", asked);
            const std::lock_guard lock(mutex_);
            answers_[command].push_back(std::move(answer));
            done_.notify_all();
        };
        (command == "cancel_current_operation" ? immediate_ : serial_).post(std::move(task));
    }
    // Whether `command` has answered yet.
    bool answered(const std::string& command) {
        const std::lock_guard lock(mutex_);
        return !answers_[command].empty();
    }
    // The `n`-th answer (from 1) of `command`, once it has come.
    std::string answer(const std::string& command, std::size_t n = 1) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(done_.wait_for(lock, std::chrono::seconds(120), [&] { return answers_[command].size() >= n; }))
            << command << " did not answer";
        return answers_[command].size() >= n ? answers_[command][n - 1] : std::string();
    }

private:
    test::LauncherUnderTest& launcher_;
    host::AskOrder asks_ = 0;
    std::mutex mutex_;
    std::condition_variable done_;
    std::map<std::string, std::vector<std::string>> answers_;
    // Declared last, so that their threads end before what their tasks use.
    host::SerialLane serial_;
    host::SerialLane immediate_;
};

// The player presses Atualizar while the worker is still busy with the news, then Cancelar: the update,
// though it had not begun, is cancelled, and nothing of the new release is fetched. A cancel with nothing
// asked for after it cancels nothing, and the next update installs.
TEST(CommandScenarios, ACancelSentWhileTheUpdateWaitsBehindAnotherCommandCancelsIt) {
    World w;
    w.launcher.repository().publish("1.0.0", service::test::game_files("1.0.0"), {.base_url = w.port_origin()});
    w.save_settings(w.port_origin(), false);
    w.install("1.0.0");
    w.launcher.repository().publish("1.0.1", service::test::game_files("1.0.1"), {.base_url = w.port_origin()});
    // About 2 s of news at 400 bytes a second.
    const std::string news = R"([{"id":"news-1","title":")" + std::string(760, 'n') +
                             R"(","summary":"Resumo","body":"Corpo","image_url":null,"link_url":null,)"
                             R"("published_at_utc":"2026-01-01T10:00:00Z","expires_at_utc":null,"priority":1,)"
                             R"("locale":"pt-BR"}])";
    fs::create_directories(w.launcher.repository().server_root() / "news");
    zorvek::testing::write_file(w.launcher.repository().server_root() / "news" / "latest.json", news);
    w.start_server({"--limit-rate-for", "/news/latest.json=400"});
    const auto access_log = w.server_state.path() / "access.log";

    HostLanes lanes(w.launcher);
    ASSERT_EQ(at(at(ok_value(w.launcher.request("check_for_updates")), "status"), "state").text, "update_required");
    lanes.ask("get_news");
    lanes.ask("download_and_apply_update");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lanes.ask("cancel_current_operation");
    ASSERT_FALSE(lanes.answered("get_news")) << "the update no longer waited when the cancel was sent";

    const json::Value news_items = ok_value(lanes.answer("get_news"));
    ASSERT_EQ(news_items.elements.size(), 1u) << "the news took its time and came whole";
    EXPECT_EQ(lanes.answer("download_and_apply_update"), "err UPDATE_PLANNING: Nao foi possivel preparar a atualizacao.");
    lanes.answer("cancel_current_operation");
    EXPECT_EQ(at(ok_value(w.launcher.request("get_launcher_status")), "installedVersion").text, "1.0.0");
    EXPECT_EQ(zorvek::testing::read_file(w.launcher.game_dir() / "bin/game"), service::test::game_files("1.0.0").at("bin/game"));
    EXPECT_EQ(zorvek::testing::read_file(access_log).find("/files/1.0.1/"), std::string::npos)
        << "a file of the update was fetched";

    lanes.ask("cancel_current_operation");
    lanes.answer("cancel_current_operation", 2);
    lanes.ask("download_and_apply_update");
    EXPECT_EQ(at(ok_value(lanes.answer("download_and_apply_update", 2)), "state").text, "ready");
    EXPECT_EQ(zorvek::testing::read_file(w.launcher.game_dir() / "bin/game"), service::test::game_files("1.0.1").at("bin/game"));
}

}  // namespace
}  // namespace zorvek::shell
