// The settings, history, news, cache, logs and diagnostics commands through the dispatcher, against a launcher
// over a temp runtime root and nginx as its update server.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "zorvek/shell/command_results.hpp"
#include "zorvek/test_game/test_game_fixture.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::shell {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::event_names;
using test::LauncherUnderTest;
using test::ok_value;

TEST(SettingsCommands, SavedSettingsComeBackAndRefusedOnesAreAnOperationFailure) {
    // Each LauncherUnderTest has its own runtime root, so the first read returns the built-in
    // defaults.
    LauncherUnderTest launcher;
    const std::string defaults = launcher.request("get_settings");
    EXPECT_EQ(defaults,
              R"(ok {"update_base_url":"http://127.0.0.1:7878","game_install_directory":"game","update_channel":"stable",)"
              R"("close_launcher_on_play":true,"allow_offline_play":false,"max_parallel_downloads":4,)"
              R"("request_timeout_seconds":30})");
    // Reading settings publishes no events.
    EXPECT_TRUE(launcher.take_events().empty());

    // The array form, with other values: stored, and the new status published.
    const std::string saved = launcher.request(
        "save_settings", R"({"settings":["http://127.0.0.1:7879","game","beta",false,true,2,60]})");
    const json::Value status = ok_value(saved);
    EXPECT_EQ(at(status, "state").text, "idle");
    const auto events = launcher.take_events();
    ASSERT_EQ(events.size(), 1u);
    // Dropping the three-character "ok " prefix shows that the event payload is byte for byte the
    // status JSON in the reply.
    EXPECT_EQ(events[0], (test::Emitted{"launcher://status-changed", saved.substr(3)}));
    EXPECT_EQ(launcher.request("get_settings"),
              R"(ok {"update_base_url":"http://127.0.0.1:7879","game_install_directory":"game","update_channel":"beta",)"
              R"("close_launcher_on_play":false,"allow_offline_play":true,"max_parallel_downloads":2,)"
              R"("request_timeout_seconds":60})");

    // The shape passes the arguments but the rules refuse it: one failure event, the stored values kept.
    EXPECT_EQ(launcher.request("save_settings",
                               R"({"settings":["http://127.0.0.1:7879","game","beta",true,false,17,60]})"),
              "err CONFIGURATION: Configuracao invalida.");
    const auto refused = launcher.take_events();
    ASSERT_EQ(event_names(refused), std::vector<std::string>{"launcher://operation-failed"});
    const json::Value error = test::parse(refused[0].payload);
    EXPECT_EQ(at(error, "code").text, "CONFIGURATION");
    // The failure event names settings.validate as the operation that refused the values.
    EXPECT_EQ(at(error, "operation").text, "settings.validate");
    // The refusal is the status's last error, until the next successful settings read.
    EXPECT_EQ(at(at(ok_value(launcher.request("get_launcher_status")), "lastError"), "code").text, "CONFIGURATION");
    // The refused save left the stored value of 2 in place.
    EXPECT_EQ(at(ok_value(launcher.request("get_settings")), "max_parallel_downloads").text, "2");
    // Neither the status read nor the settings read publishes an event.
    EXPECT_TRUE(launcher.take_events().empty());
}

TEST(HistoryCommands, AFreshInstallationHasEmptyHistories) {
    LauncherUnderTest launcher;
    // An empty history is the JSON array [], not null or an error.
    EXPECT_EQ(launcher.request("get_update_history"), "ok []");
    EXPECT_EQ(launcher.request("get_repair_history"), "ok []");
    EXPECT_TRUE(launcher.take_events().empty());
}

TEST(NewsCommand, PublishedNewsComeBackAndAnUnreachableServerGivesNone) {
    LauncherUnderTest launcher;
    // After use_update_server, files under the repository's server root are served, so
    // news/latest.json becomes the news source.
    launcher.use_update_server();
    const fs::path news = launcher.repository().server_root() / "news" / "latest.json";
    fs::create_directories(news.parent_path());
    zorvek::testing::write_file(
        news, R"([{"id":"n1","title":"Nova temporada","summary":"Resumo","body":"Corpo","image_url":null,)"
              R"("link_url":null,"published_at_utc":"2026-01-02T10:00:00Z","expires_at_utc":null,"priority":5,)"
              R"("locale":"pt-BR"}])");
    // The reply passes every field through unchanged, nulls included.
    EXPECT_EQ(launcher.request("get_news"),
              R"(ok [{"id":"n1","title":"Nova temporada","summary":"Resumo","body":"Corpo","image_url":null,)"
              R"("link_url":null,"published_at_utc":"2026-01-02T10:00:00Z","expires_at_utc":null,"priority":5,)"
              R"("locale":"pt-BR"}])");

    // Nothing listens on the configured origin: no news, and no error for the player.
    ASSERT_EQ(launcher
                  .request("save_settings", R"({"settings":["http://127.0.0.1:)" +
                                                std::to_string(zorvek::testing::unused_loopback_port()) +
                                                R"(","game","stable",false,true,4,5]})")
                  .rfind("ok ", 0),
              0u);
    EXPECT_EQ(launcher.request("get_news"), "ok []");
    // The status's lastError stays null, so the failed fetch is not shown to the player.
    EXPECT_EQ(at(ok_value(launcher.request("get_launcher_status")), "lastError").kind, json::Kind::Null);
}

// Records the argument vectors it is asked to start, and answers with `failure` when one is set.
struct StarterRecord {
    std::mutex mutex;
    std::vector<std::vector<std::string>> started;
};

// The record is captured by reference and must outlive the returned starter, while failure is
// copied into it.
ProgramStarter recording_starter(StarterRecord& record, std::optional<std::string> failure = std::nullopt) {
    return [&record, failure](const std::vector<std::string>& argv) -> zorvek::Result<void, std::string> {
        // Calls are serialized under the record's mutex, so concurrent starts each append a whole
        // argument vector.
        const std::lock_guard held(record.mutex);
        record.started.push_back(argv);
        // The argument vector is recorded before the failure is returned, so a failed start is
        // still counted.
        if (failure) {
            return fail(*failure);
        }
        return {};
    };
}

TEST(OpenLogsFolder, OpensTheLogsFolderMadeFirstWithItsPathAsOneArgument) {
    LauncherUnderTest launcher;
    StarterRecord record;
    // The recording starter replaces the real program start, so no program is launched.
    launcher.state().set_program_starter(recording_starter(record));
    // A runtime root whose logs folder is not there yet.
    ASSERT_EQ(launcher.request("get_launcher_status").rfind("ok ", 0), 0u);
    fs::remove_all(launcher.logs_dir());

    const std::string answer = launcher.request("open_logs_folder");
    EXPECT_EQ(answer, "ok " + path_result_json(launcher.logs_dir()));
    EXPECT_TRUE(fs::is_directory(launcher.logs_dir()));
    ASSERT_EQ(record.started.size(), 1u);
    // The path arrives as one argument to xdg-open, with no shell to split it.
    EXPECT_EQ(record.started[0], (std::vector<std::string>{"xdg-open", launcher.logs_dir().string()}));
    EXPECT_TRUE(launcher.take_events().empty());
}

TEST(OpenLogsFolder, AStartThatFailsIsReportedWithTheSystemsReason) {
    LauncherUnderTest launcher;
    StarterRecord record;
    // The starter's failure text is appended to the fixed user-facing prefix of the reply.
    launcher.state().set_program_starter(recording_starter(record, "No such file or directory"));
    EXPECT_EQ(launcher.request("open_logs_folder"),
              "err Nao foi possivel abrir a pasta de logs: No such file or directory");
    EXPECT_EQ(record.started.size(), 1u);

    // A logs folder that cannot be made is not reported as opened either.
    launcher.state().set_program_starter(recording_starter(record));
    fs::remove_all(launcher.logs_dir());
    // A regular file at the logs path makes creating the folder fail.
    zorvek::testing::write_file(launcher.logs_dir(), "a file where the folder belongs");
    const std::string answer = launcher.request("open_logs_folder");
    EXPECT_EQ(answer.rfind("err Nao foi possivel abrir a pasta de logs: ", 0), 0u) << answer;
    EXPECT_EQ(record.started.size(), 1u);
}

TEST(ProgramStarter, StartsARealProgramAndReportsOneThatCannotStart) {
    const zorvek::testing::TempFolder folder;
    const fs::path made = folder / "made by the child";
    // The one argument reaches the program whole: a shell would have split it at the spaces.
    ASSERT_TRUE(start_detached_program({"touch", made.string()}).ok());
    EXPECT_TRUE(test_game::wait_for_file(made));

    const auto missing = start_detached_program({(folder / "no-such-program").string()});
    ASSERT_FALSE(missing.ok());
    // A program that cannot start is reported at once with the system's error text.
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(ExportDiagnostics, AnswersWithTheFolderItWrote) {
    LauncherUnderTest launcher;
    // The reply is a JSON string that holds the written folder's path.
    const json::Value path = ok_value(launcher.request("export_diagnostics"));
    ASSERT_EQ(path.kind, json::Kind::String);
    const fs::path folder(path.text);
    EXPECT_TRUE(fs::is_directory(folder));
    // Each export gets its own folder under runtime_root/launcher/diagnostics, and something is
    // written into it.
    EXPECT_EQ(folder.parent_path(), launcher.runtime_root() / "launcher" / "diagnostics");
    EXPECT_FALSE(fs::is_empty(folder));
    EXPECT_TRUE(launcher.take_events().empty());
}

TEST(ClearDownloadCache, RemovesTheCachedDownloadsAndTheUnreadableStagingFolders) {
    LauncherUnderTest launcher;
    // with_service runs the lambda against the service and hands back its result.
    const auto paths = launcher.state().with_service([](service::LauncherService& service) -> core::CoreResult<core::RuntimePaths> {
        return service.update_service().runtime_paths();
    });
    ASSERT_TRUE(paths.ok());
    // The subfolder is one removable entry, together with everything inside it.
    fs::create_directories(paths->downloads_dir / "folder");
    fs::create_directories(paths->temp_dir);
    zorvek::testing::write_file(paths->downloads_dir / "one.bin", "1");
    zorvek::testing::write_file(paths->downloads_dir / "folder" / "two.bin", "2");
    zorvek::testing::write_file(paths->temp_dir / "three.tmp", "3");
    // A staging folder whose plan cannot be read is left over from nothing that can resume.
    const fs::path orphan = launcher.game_dir() / ".staging" / "aaaaaaaa-0000-4000-8000-000000000001";
    fs::create_directories(orphan);
    zorvek::testing::write_file(orphan / "plan.json", "not a plan");

    EXPECT_EQ(launcher.request("clear_download_cache"),
              R"(ok {"removed_download_entries":3,"removed_staging_directories":1})");
    EXPECT_TRUE(fs::is_empty(paths->downloads_dir));
    EXPECT_TRUE(fs::is_empty(paths->temp_dir));
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(launcher.take_events().empty());
    // The operation flag is cleared once the command has finished.
    EXPECT_FALSE(launcher.state().operation_in_progress().load());

    // Nothing left: nothing removed.
    EXPECT_EQ(launcher.request("clear_download_cache"),
              R"(ok {"removed_download_entries":0,"removed_staging_directories":0})");
}

}  // namespace
}  // namespace zorvek::shell
