/*
 * Tests export_diagnostics_bundle, which writes a folder of single-line files into the diagnostics
 * directory from the runtime paths and a DiagnosticsExportInput. The fixture creates the runtime
 * directories before each test and keeps the input parts as members, so a test can change the
 * settings or histories before calling export_now. The tests check the folder's name and contents,
 * the redaction of secrets in the log, settings and history, and the errors when the diagnostics
 * folder or the log cannot be used.
 */
#include "zorvek/update/diagnostics_export.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "engine_test_support.hpp"
#include "zorvek/core/launcher_log.hpp"
#include "zorvek/update/update_service_config.hpp"

namespace zorvek::update {
namespace {

namespace fs = std::filesystem;
using zorvek::testing::read_file;
using zorvek::testing::write_file;

// The six files every export holds, the log under a logs subfolder; the first test checks each is
// one line with no double spaces.
constexpr const char* kFiles[] = {"manifest.json",     "settings.json",       "update-history.json",
                                  "repair-history.json", "state-snapshot.json", "logs/launcher.log"};

class DiagnosticsExportTest : public ::testing::Test {
protected:
    // export_now needs the runtime directories in place; the ASSERT in SetUp stops the test if
    // they cannot be created.
    void SetUp() override { ASSERT_TRUE(core::create_runtime_directories(runtime.paths()).ok()); }

    core::CoreResult<fs::path> export_now() {
        return export_diagnostics_bundle(runtime.paths(), DiagnosticsExportInput{
                                                              .launcher_version = "0.1.3",
                                                              .settings = settings,
                                                              .update_history = update_history,
                                                              .repair_history = repair_history,
                                                              .status = status,
                                                          });
    }

    test::RuntimeFolder runtime;
    core::LauncherSettings settings = core::default_development_settings();
    std::vector<UpdateHistoryDto> update_history;
    std::vector<RepairHistoryDto> repair_history;
    // The status derived from an empty snapshot and empty sources, whose JSON the first test
    // expects in state-snapshot.json: idle, play disabled, no versions.
    LauncherStatusDto status = derive_launcher_status(UpdateStatusSnapshot{}, LauncherStatusSources{});
};

TEST_F(DiagnosticsExportTest, SixSingleLineFilesInAStampedFolder) {
    const auto folder = export_now();
    ASSERT_TRUE(folder.ok()) << core::launcher_error_debug_text(folder.error());
    EXPECT_EQ(folder->parent_path(), runtime.paths().diagnostics_dir);
    const std::string name = folder->filename().string();
    // The name must start with diagnostics-, hold no dash, dot or colon after that prefix and end
    // in Z, so the UTC stamp is written without separators.
    ASSERT_EQ(name.rfind("diagnostics-", 0), 0u) << name;
    EXPECT_EQ(name.find_first_of("-.:", std::string("diagnostics-").size()), std::string::npos) << name;
    EXPECT_EQ(name.back(), 'Z');

    for (const char* file : kFiles) {
        SCOPED_TRACE(file);
        const std::string text = read_file(*folder / file);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(text.find("  "), std::string::npos);
    }
    EXPECT_EQ(read_file(*folder / "update-history.json"), "[]");
    EXPECT_EQ(read_file(*folder / "repair-history.json"), "[]");
    EXPECT_EQ(read_file(*folder / "logs/launcher.log"), "");
    EXPECT_EQ(read_file(*folder / "state-snapshot.json"),
              R"({ "state": "idle", "playEnabled": false, "installedVersion": null, "targetVersion": null, )"
              R"("updateRequired": false, "operationId": null, "statusText": "Aguardando verificacao do jogo", )"
              R"("lastError": null, "progress": null })");

    const std::string manifest = read_file(*folder / "manifest.json");
    const std::string head = R"({ "generated_at_utc": ")";
    ASSERT_EQ(manifest.rfind(head, 0), 0u) << manifest;
    // Everything after the generated_at_utc value is fixed text; the architecture comes from
    // kBuildArchitecture, so the expectation matches the machine that built the test.
    EXPECT_EQ(manifest.substr(manifest.find("\", ") + 3),
              R"("launcher_version": "0.1.3", "os": "linux", "architecture": ")" +
                  std::string(contract::to_text(kBuildArchitecture)) +
                  R"(", "output_format": "sanitized-folder", "excluded_paths": [ "local/update-repository", )"
                  R"("local/keys", "installed game binaries", "raw SQLite database" ] })");
    EXPECT_FALSE(fs::exists(*folder / "manifest.tmp"));
}

TEST_F(DiagnosticsExportTest, SecretsInTheLogAndTheSettingsAreRedacted) {
    // A first log line through the launcher's own writer; its message ok must come through the
    // export unredacted.
    ASSERT_TRUE(core::append_log_event(runtime.paths(), core::new_log_event(core::LogSeverity::Info, "probe", "ok")).ok());
    // A line written by something other than the launcher's own writer, which would have redacted it.
    {
        std::ofstream log(runtime.paths().logs_dir / "launcher.log", std::ios::app);
        log << "{\"message\":\"login with password=hunter2 done\"}\n";
    }
    // Secrets written as key=value in a settings field and in a history error message must be
    // replaced in the exported copies.
    settings.game_install_directory = "games/token=abc123/zorvek";
    UpdateHistoryDto failed_download;
    failed_download.id = "h-1";
    failed_download.operation = "download";
    failed_download.status = "failed";
    failed_download.started_at_utc = "2025-03-01T10:00:00Z";
    failed_download.error_message = "secret=s3cr3t leaked";
    update_history.push_back(failed_download);

    const auto folder = export_now();
    ASSERT_TRUE(folder.ok()) << core::launcher_error_debug_text(folder.error());
    const std::string log = read_file(*folder / "logs/launcher.log");
    const std::string stored_settings = read_file(*folder / "settings.json");
    const std::string history = read_file(*folder / "update-history.json");
    // Each of the three exported texts must hold a [REDACTED] marker, none of the three secret
    // values, and still be a single line.
    for (const auto* text : {&log, &stored_settings, &history}) {
        EXPECT_NE(text->find("[REDACTED]"), std::string::npos) << *text;
        EXPECT_EQ(text->find("hunter2"), std::string::npos) << *text;
        EXPECT_EQ(text->find("abc123"), std::string::npos) << *text;
        EXPECT_EQ(text->find("s3cr3t"), std::string::npos) << *text;
        EXPECT_EQ(text->find('\n'), std::string::npos);
    }
    EXPECT_NE(log.find("\"message\":\"ok\""), std::string::npos) << log;
    // The whole word goes, the quote and comma attached to it included.
    EXPECT_NE(stored_settings.find(R"("game_install_directory": [REDACTED] "update_channel")"), std::string::npos)
        << stored_settings;
}

TEST_F(DiagnosticsExportTest, ADiagnosticsFolderThatIsAFileIsRefused) {
    // The diagnostics path is made a regular file, so creating the export folder fails and the
    // error names that path.
    fs::remove_all(runtime.paths().diagnostics_dir);
    write_file(runtime.paths().diagnostics_dir, "not a folder");
    const auto refused = export_now();
    ASSERT_FALSE(refused.ok());
    test::expect_error(refused.error(), core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                       "failed to create diagnostics directory " + runtime.paths().diagnostics_dir.string(),
                       "diagnostics.create");
    EXPECT_TRUE(refused.error().source_message.has_value());
}

TEST_F(DiagnosticsExportTest, AnUnreadableLogEndsTheExportBeforeTheLogsFolder) {
    // A folder where the log file should be makes the log read fail; the error keeps the reader's
    // operation name, logging.read, not an export one.
    fs::create_directories(runtime.paths().logs_dir / "launcher.log");
    const auto failed = export_now();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(failed.error().operation, "logging.read");
}

}  // namespace
}  // namespace zorvek::update
