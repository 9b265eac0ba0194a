// The update and repair commands through the dispatcher against nginx serving releases signed by
// zorvek-publish (and the fault server where a download must be slow): what each answers and the events
// it emits, in order, before its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "command_test_support.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/testing/test_servers.hpp"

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

// Every file of the game folder, by path relative to it.
std::map<std::string, std::string> game_folder(const LauncherUnderTest& launcher) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(launcher.game_dir())) {
        const std::string relative = fs::relative(entry.path(), launcher.game_dir()).generic_string();
        if (entry.is_regular_file() && relative.rfind(".staging", 0) != 0) {
            files[relative] = zorvek::testing::read_file(entry.path());
        }
    }
    return files;
}

std::size_t apply_rows(LauncherUnderTest& launcher) {
    std::size_t rows = 0;
    for (const json::Value& row : ok_value(launcher.request("get_update_history")).elements) {
        rows += at(row, "operation").text == "apply" ? 1 : 0;
    }
    return rows;
}

TEST(UpdateCommands, DownloadAndApplyAnnouncesEachFileThenTheStatusAndInstallsAPlanOnce) {
    LauncherUnderTest launcher;
    launcher.use_update_server();
    const service::test::GameFiles release = service::test::game_files("1.0.0");
    launcher.repository().publish("1.0.0", release);
    ASSERT_EQ(launcher.request("initialize_launcher").rfind("ok ", 0), 0u);
    EXPECT_TRUE(at(at(ok_value(launcher.request("check_for_updates")), "plan"), "update_required").boolean);
    launcher.take_events();
    launcher.repository().take_requests();

    const std::string answer = launcher.request("download_and_apply_update");
    const json::Value status = ok_value(answer);
    EXPECT_EQ(at(status, "state").text, "ready");
    EXPECT_TRUE(at(status, "playEnabled").boolean);
    EXPECT_EQ(at(status, "installedVersion").text, "1.0.0");
    EXPECT_EQ(at(status, "lastError").kind, json::Kind::Null);
    EXPECT_EQ(at(status, "progress").kind, json::Kind::Null);
    EXPECT_EQ(game_folder(launcher), release);

    // Progress while the files arrive, at least one report as each file is complete (the status of each
    // phase in between is followed in the scenario tests); then the status and ready-to-play with the
    // same record as the answer.
    const auto events = launcher.take_events();
    ASSERT_GE(events.size(), 2u + release.size());
    std::vector<std::uint64_t> completed;
    for (std::size_t i = 0; i + 2 < events.size(); ++i) {
        if (!test::working_phase(events[i]).empty()) {
            continue;
        }
        ASSERT_EQ(events[i].event, "launcher://update-progress") << i;
        const json::Value progress = test::parse(events[i].payload);
        EXPECT_EQ(at(progress, "current_launcher_state").text, "downloading");
        EXPECT_EQ(at(progress, "total_files").text, std::to_string(release.size()));
        const std::uint64_t done = std::stoull(at(progress, "files_completed").text);
        EXPECT_TRUE(completed.empty() || done >= completed.back()) << "files_completed went back";
        if (completed.empty() || done != completed.back()) {
            completed.push_back(done);
        }
    }
    EXPECT_EQ(completed.back(), release.size());
    for (std::uint64_t file = 1; file <= release.size(); ++file) {
        EXPECT_NE(std::find(completed.begin(), completed.end(), file), completed.end()) << "no report at file " << file;
    }
    EXPECT_EQ(events[events.size() - 2], (test::Emitted{"launcher://status-changed", answer.substr(3)}));
    EXPECT_EQ(events.back(), (test::Emitted{"launcher://ready-to-play", answer.substr(3)}));
    EXPECT_EQ(apply_rows(launcher), 1u);

    // Asked again, the installed plan is not fetched or installed a second time: the status is the answer.
    launcher.repository().take_requests();
    EXPECT_EQ(launcher.request("download_and_apply_update"), answer);
    EXPECT_EQ(event_names(launcher.take_events()),
              (std::vector<std::string>{"launcher://status-changed", "launcher://ready-to-play"}));
    EXPECT_TRUE(launcher.repository().take_requests().empty());
    EXPECT_EQ(apply_rows(launcher), 1u);

    // A new release found by a new check is installed as ever.
    const service::test::GameFiles next = service::test::game_files("1.1.0");
    launcher.repository().publish("1.1.0", next);
    EXPECT_EQ(at(at(ok_value(launcher.request("check_for_updates")), "plan"), "to_version").text, "1.1.0");
    EXPECT_EQ(at(ok_value(launcher.request("download_and_apply_update")), "installedVersion").text, "1.1.0");
    EXPECT_EQ(game_folder(launcher), next);
    EXPECT_EQ(apply_rows(launcher), 2u);
}

TEST(UpdateCommands, DownloadAndApplyWithoutAStoredPlanChecksFirst) {
    LauncherUnderTest launcher;
    launcher.use_update_server();
    const service::test::GameFiles release = service::test::game_files("1.0.0");
    launcher.repository().publish("1.0.0", release);

    const json::Value status = ok_value(launcher.request("download_and_apply_update"));
    EXPECT_EQ(at(status, "installedVersion").text, "1.0.0");
    EXPECT_EQ(game_folder(launcher), release);
    // Installed and current: a second one checks nothing new and answers with the status.
    EXPECT_EQ(at(ok_value(launcher.request("download_and_apply_update")), "state").text, "ready");
    EXPECT_EQ(apply_rows(launcher), 1u);
}

TEST(UpdateCommands, AFailedDownloadSendsOneOperationFailedMatchingItsAnswer) {
    struct Case {
        const char* name;
        std::function<void(service::test::ReleaseRepository&)> break_server;
        const char* code;
    };
    const Case cases[] = {
        {"a file whose bytes changed",
         [](service::test::ReleaseRepository& repository) {
             zorvek::testing::write_file(repository.server_root() / "game/files/1.0.0/data/maps/b.pak", "map b of 6.6.6");
         },
         "HASH_MISMATCH"},
        {"a file gone", [](service::test::ReleaseRepository& repository) {
             fs::remove(repository.server_root() / "game/files/1.0.0/data/maps/b.pak");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        LauncherUnderTest launcher;
        launcher.use_update_server();
        launcher.repository().publish("1.0.0", service::test::game_files("1.0.0"));
        ASSERT_EQ(launcher.request("check_for_updates").rfind("ok ", 0), 0u) << c.name;
        launcher.take_events();
        c.break_server(launcher.repository());

        const std::string answer = launcher.request("download_and_apply_update");
        ASSERT_EQ(answer.rfind("err ", 0), 0u) << c.name << ": " << answer;
        const auto events = launcher.take_events();
        ASSERT_FALSE(events.empty()) << c.name;
        // The download's phase and the progress of the files that did arrive may come first; then exactly
        // one failure and no status.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            EXPECT_TRUE(events[i].event == "launcher://update-progress" || test::working_phase(events[i]) == "downloading")
                << c.name << ": " << events[i].event;
        }
        ASSERT_EQ(events.back().event, "launcher://operation-failed") << c.name;
        const json::Value error = test::parse(events.back().payload);
        EXPECT_EQ(answer, "err " + at(error, "code").text + ": " + at(error, "message").text) << c.name;
        if (c.code != nullptr) {
            EXPECT_EQ(at(error, "code").text, c.code) << c.name;
        }
        // The failure is the status's last error; the progress of the failed run is not kept.
        const json::Value status = ok_value(launcher.request("get_launcher_status"));
        EXPECT_EQ(at(status, "lastError"), error) << c.name;
        EXPECT_EQ(at(status, "progress").kind, json::Kind::Null) << c.name;
        EXPECT_EQ(at(status, "installedVersion").kind, json::Kind::Null) << c.name;
        EXPECT_FALSE(launcher.state().operation_in_progress().load()) << c.name;
    }
}

TEST(UpdateCommands, ACancelFromAnotherThreadStopsTheDownloadAndGuardedCommandsAreRefusedMeanwhile) {
    LauncherUnderTest launcher;
    // One large file that the fault server sends slowly (about 1.3 MB/s, some 12 s in all), with the
    // release's documents as zorvek-publish wrote them for that server.
    const std::uint16_t port = zorvek::testing::unused_loopback_port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(port) + "/";
    constexpr std::size_t kSize = 16 << 20;
    std::string game(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) {
        game[i] = static_cast<char>(i % 256);  // the fault server's "body_size" bytes
    }
    launcher.repository().publish("1.0.0", {{"bin/game", game}}, {.base_url = origin});
    const fs::path served = launcher.repository().server_root() / "game";
    auto document = [&served](const char* path) {
        std::string text;
        json::append_json_string(text, zorvek::testing::read_file(served / path));
        return R"([{"body": )" + text + "}]";
    };
    const std::string script = R"({"routes": {"/game/latest.json": )" + document("latest.json") +
                               R"(, "/game/manifests/1.0.0.json": )" + document("manifests/1.0.0.json") +
                               R"(, "/game/manifests/1.0.0.sig": )" + document("manifests/1.0.0.sig") +
                               R"(, "/game/files/1.0.0/bin/game": [{"body_size": )" + std::to_string(kSize) +
                               R"(, "chunk_size": 65536, "chunk_delay_ms": 50}]}})";
    const zorvek::testing::TempFolder fault_state;
    zorvek::testing::write_file(fault_state / "script.json", script);
    const zorvek::testing::ServerProcess fault_server(
        "fault-server", {"--script", (fault_state / "script.json").string(), "--port", std::to_string(port),
                         "--state-dir", fault_state.path().string()});
    ASSERT_EQ(launcher.request("save_settings",
                               R"({"settings":["http://127.0.0.1:)" + std::to_string(port) +
                                   R"(","game","stable",false,true,4,30]})")
                  .rfind("ok ", 0),
              0u);
    ASSERT_EQ(launcher.request("check_for_updates").rfind("ok ", 0), 0u);
    launcher.take_events();

    std::string download_answer;
    std::chrono::steady_clock::time_point download_returned;
    std::thread download([&] {
        download_answer = launcher.request("download_and_apply_update");
        download_returned = std::chrono::steady_clock::now();
    });
    // Wait until the body is under way: its partial file grows in the staging folder.
    auto partial_size = [&launcher] {
        std::uintmax_t size = 0;
        std::error_code error;
        for (fs::recursive_directory_iterator it(launcher.game_dir() / ".staging", error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().extension() == ".part") {
                size = std::max(size, fs::file_size(it->path(), error));
            }
        }
        return size;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (partial_size() < (512u << 10) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(partial_size(), 512u << 10) << "the body never got under way";

    // The download holds the busy flag: the other long operations are refused at once.
    for (const std::string_view command : {"check_for_updates", "clear_download_cache", "launch_game"}) {
        EXPECT_EQ(launcher.request(command), "err Outra operacao do launcher ja esta em andamento.") << command;
    }

    // The page's cancel, which the host runs at once beside the download.
    const auto cancelled = std::chrono::steady_clock::now();
    const std::string cancel_answer = launcher.request("cancel_current_operation");
    download.join();
    EXPECT_LT(download_returned - cancelled, std::chrono::seconds(1));
    EXPECT_LT(partial_size(), kSize);

    EXPECT_EQ(download_answer, "err UPDATE_PLANNING: Nao foi possivel preparar a atualizacao.");
    // The cancel answers with the status the download left: failed, the cancellation its last error.
    const json::Value status = ok_value(cancel_answer);
    EXPECT_EQ(at(status, "state").text, "failed");
    EXPECT_EQ(at(at(status, "lastError"), "operation").text, "download.cancel");
    EXPECT_EQ(at(at(status, "lastError"), "code").text, "UPDATE_PLANNING");

    // The download's failure and the cancel's status, each published by its own command once the service
    // lock is free, in whichever order the two threads get there.
    std::vector<std::string> names;
    for (const test::Emitted& event : launcher.take_events()) {
        if (event.event != "launcher://update-progress" && test::working_phase(event).empty()) {
            names.push_back(event.event);
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"launcher://operation-failed", "launcher://status-changed"}));
    EXPECT_FALSE(launcher.state().operation_in_progress().load());
}

TEST(UpdateCommands, RepairRestoresADamagedFileAndAnnouncesTheStatus) {
    LauncherUnderTest launcher;
    launcher.use_update_server();
    const service::test::GameFiles release = service::test::game_files("1.0.0");
    launcher.repository().publish("1.0.0", release);
    ASSERT_EQ(launcher.request("download_and_apply_update").rfind("ok ", 0), 0u);
    zorvek::testing::write_file(launcher.game_dir() / "data/maps/b.pak", "damaged");
    launcher.take_events();

    const std::string answer = launcher.request("repair_installation");
    EXPECT_EQ(at(ok_value(answer), "state").text, "ready");
    const auto repaired = launcher.take_events();
    ASSERT_EQ(repaired.size(), 3u);
    EXPECT_EQ(test::working_phase(repaired[0]), "repairing");
    EXPECT_EQ(std::vector<test::Emitted>(repaired.begin() + 1, repaired.end()),
              (std::vector<test::Emitted>{{"launcher://status-changed", answer.substr(3)},
                                          {"launcher://ready-to-play", answer.substr(3)}}));
    EXPECT_EQ(game_folder(launcher), release);
    const json::Value repairs = ok_value(launcher.request("get_repair_history"));
    ASSERT_EQ(repairs.elements.size(), 1u);
    EXPECT_EQ(at(repairs.elements[0], "filesRepaired").text, "1");

    // Nothing installed: the repair fails as an operation failure.
    LauncherUnderTest empty;
    empty.use_update_server();
    const std::string refused = empty.request("repair_installation");
    ASSERT_EQ(refused.rfind("err ", 0), 0u) << refused;
    const auto events = empty.take_events();
    ASSERT_EQ(event_names(events), std::vector<std::string>{"launcher://operation-failed"});
    const json::Value error = test::parse(events[0].payload);
    EXPECT_EQ(refused, "err " + at(error, "code").text + ": " + at(error, "message").text);
}

}  // namespace
}  // namespace zorvek::shell
