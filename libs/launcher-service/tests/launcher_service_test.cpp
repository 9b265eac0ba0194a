/*
 * Tests the launcher service's public operations over a runtime root in a fresh temp folder. Each
 * test checks what an operation writes to launcher.log, how a failure is kept as the last error
 * and shown by the next status, and how a later success clears it. Failures are forced by planting
 * bad rows through raw SQL, garbage files, or invalid settings. Whole log line sequences are
 * compared exactly. Two more checks: a log that cannot be written changes no outcome, and
 * cancelling works while another thread holds the lock the running operation holds.
 */
#include "zorvek/service/launcher_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "service_test_support.hpp"
#include "zorvek/update/record_json.hpp"

namespace zorvek::service {
namespace {

namespace fs = std::filesystem;
using test::info;
using test::log_lines;
using test::LogLine;

contract::SemanticVersion version_of(const char* text) { return contract::SemanticVersion::from_str(text).value(); }

// Compact layout, so a status can be compared against one exact JSON string.
std::string status_json(const update::LauncherStatusDto& status) {
    return update::record_json_text(status, json::Layout::Compact, update::write_launcher_status);
}

class LauncherServiceTest : public ::testing::Test {
protected:
    // paths() derives the same layout the service builds from root(), so tests can reach its
    // database and diagnostics folder directly.
    fs::path root() const { return temp.path() / "runtime"; }
    core::RuntimePaths paths() const { return core::runtime_paths_from_root(root()).value(); }

    zorvek::testing::TempFolder temp;
};

TEST_F(LauncherServiceTest, InitializationLogsItsLinesAndReportsAFreshStatus) {
    LauncherService service = test::create_service(root());
    const auto status = service.initialize_launcher();
    ASSERT_TRUE(status.ok()) << core::launcher_error_debug_text(status.error());
    // A fresh root has nothing installed, so the status is idle with play disabled, no versions,
    // no progress and no last error.
    EXPECT_EQ(status_json(status.value()),
              R"({"state":"idle","playEnabled":false,"installedVersion":null,"targetVersion":null,)"
              R"("updateRequired":false,"operationId":null,"statusText":"Aguardando verificacao do jogo",)"
              R"("lastError":null,"progress":null})");
    // Initialization logs exactly these two info lines and nothing else.
    EXPECT_EQ(log_lines(root()), (std::vector<LogLine>{
                                     info("initialize_launcher", "launcher initialization started"),
                                     info("initialize_launcher", "launcher initialization finished"),
                                 }));
}

TEST_F(LauncherServiceTest, LogLinesNameTheRunningOperationAndThePlannedVersion) {
    LauncherService service = test::create_service(root());
    // A plan for 2.0.0 with no files and a 64-character hash is made current so the failure line
    // can carry its version.
    contract::UpdatePlan plan = contract::new_update_plan(
        std::nullopt,
        json::read_document(
            R"({"manifest_version":1,"product":"zorvek-online-game","game_version":"2.0.0","channel":"stable",)"
            R"("platform":"linux","architecture":"x86_64","published_at_utc":"2025-03-01T10:00:00Z",)"
            R"("base_url":"http://127.0.0.1:7878/","files":[],"executable_path":"bin/game","total_size_bytes":0,)"
            R"("signature":{"algorithm":"ed25519","signature":"c2ln","key_id":null}})",
            contract::deserialize_game_manifest)
            .value(),
        std::string(64, 'c'));
    service.update_service().set_current_plan(plan);
    // The guard is kept alive to the end of the test, so the operation is still running when the
    // failure is recorded.
    auto guard = service.update_service().begin_operation(plan.operation_id, "download");
    ASSERT_TRUE(guard.ok());
    service.record_failure(core::new_launcher_error(core::ErrorKind::HashMismatch, "Downloaded file integrity check failed.",
                                                    "SHA-256 mismatch after download password=x", false, "file.verify"));
    // The error line takes its operation from the error, not from the running "download", and
    // takes the running operation's id and the planned version; the ErrorKind becomes the code
    // HASH_MISMATCH, and "password=x" in the diagnostic is written as [REDACTED].
    EXPECT_EQ(log_lines(root()), (std::vector<LogLine>{{"error", "file.verify", plan.operation_id, "HASH_MISMATCH",
                                                         "2.0.0", "SHA-256 mismatch after download [REDACTED]"}}));
}

TEST_F(LauncherServiceTest, ARecreatedDatabaseIsReportedOnEveryInitialization) {
    const core::RuntimePaths layout = paths();
    fs::create_directories(layout.database_dir);
    // Garbage bytes at the database path make the service recover the database when it starts.
    zorvek::testing::write_file(layout.database_path, "this is no database, just garbage bytes\n");

    LauncherService service = test::create_service(root());
    // Calling twice shows the recovery report is repeated on each initialization, not only the
    // first.
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        const auto status = service.initialize_launcher();
        ASSERT_TRUE(status.ok()) << core::launcher_error_debug_text(status.error());
        ASSERT_TRUE(status->last_error);
        const core::LauncherErrorDto& error = *status->last_error;
        EXPECT_EQ(error.code, "DATABASE");
        EXPECT_EQ(error.message, "Banco local recuperado. Verifique ou repare a instalacao.");
        EXPECT_EQ(error.operation, "database.recover");
        EXPECT_TRUE(error.retryable);
        ASSERT_TRUE(service.update_service().recovered_database_backup());
        // The diagnostic names the backup path the update service reports, so the two must match.
        EXPECT_EQ(error.diagnostic_message, "corrupted database backup preserved at " +
                                                service.update_service().recovered_database_backup()->string());

        const auto lines = log_lines(root());
        const LogLine warning{"warning", "database.recover", std::nullopt, std::nullopt, std::nullopt,
                              "corrupted database was preserved and recreated"};
        // One recovery warning is logged per initialization: one after call 1 and two after call
        // 2.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), call);
    }
    // Any later operation that succeeds clears it.
    ASSERT_TRUE(service.get_settings().ok());
    EXPECT_FALSE(service.last_error());
}

TEST_F(LauncherServiceTest, SettingsAreSavedAndAFailedSaveIsRecorded) {
    LauncherService service = test::create_service(root());
    const auto defaults = service.get_settings();
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults.value(), core::default_development_settings());

    core::LauncherSettings invalid = defaults.value();
    // Zero parallel downloads is refused as a Configuration error, so the save returns an error
    // instead of a status.
    invalid.max_parallel_downloads = 0;
    const auto refused = service.save_settings(invalid);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Configuration);
    // The stored last error is the DTO form of the returned error, and the next status shows the
    // same value.
    EXPECT_EQ(service.last_error(), core::to_error_dto(refused.error()));
    const auto status = service.get_launcher_status();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->last_error, core::to_error_dto(refused.error()));
    // The request line is followed by the error line under the error's own operation, with no
    // operation id or version since nothing is running.
    EXPECT_EQ(log_lines(root()),
              (std::vector<LogLine>{info("save_settings", "settings save requested"),
                                    {"error", refused.error().operation, std::nullopt, "CONFIGURATION", std::nullopt,
                                     refused.error().diagnostic_message}}));

    core::LauncherSettings changed = defaults.value();
    changed.allow_offline_play = true;
    changed.request_timeout_seconds = 90;
    const auto saved = service.save_settings(changed);
    ASSERT_TRUE(saved.ok());
    // A successful save returns a status whose last error is cleared.
    EXPECT_FALSE(saved->last_error);
    EXPECT_EQ(service.get_settings().value(), changed);
}

TEST_F(LauncherServiceTest, AFailedStatusReadIsShownByTheNextStatus) {
    LauncherService service = test::create_service(root());
    // A row planted with an unparsable version makes the status read fail as a Database error,
    // logged as one line.
    test::exec_sql(paths().database_path,
                   "INSERT INTO installed_release VALUES (1, 'zorvek-online-game', 'not-a-version', 'stable', 'linux', "
                   "'x86_64', '" + std::string(64, 'a') + "', '2025-03-01T10:00:00Z', '2025-03-01T10:00:00Z', 'bin/game')");
    const auto failed = service.get_launcher_status();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::Database);
    EXPECT_EQ(log_lines(root()).size(), 1u);

    // Once the row holds a valid version the read succeeds, and the status still shows the earlier
    // failure as its last error.
    test::exec_sql(paths().database_path, "UPDATE installed_release SET version = '1.1.0'");
    const auto status = service.get_launcher_status();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->last_error, core::to_error_dto(failed.error()));
    EXPECT_EQ(status->installed_version, "1.1.0");
}

TEST_F(LauncherServiceTest, HistoriesComeBackOldestFirstAndAFailedReadIsRecorded) {
    LauncherService service = test::create_service(root());
    const auto database = service.update_service().database();
    // The later record is inserted first, so the oldest-first order asserted below comes from
    // started_at_utc, not insertion order.
    auto later = core::new_update_history_record("apply", std::nullopt, version_of("1.2.0"));
    later.started_at_utc = contract::UtcTimestamp::from_str("2025-03-02T10:00:00Z").value();
    auto earlier = core::new_update_history_record("download", std::nullopt, version_of("1.2.0"));
    earlier.started_at_utc = contract::UtcTimestamp::from_str("2025-03-01T10:00:00Z").value();
    ASSERT_TRUE(database.insert_update_history(later).ok());
    ASSERT_TRUE(database.insert_update_history(earlier).ok());
    ASSERT_TRUE(database.insert_repair_history(core::new_repair_history_record(version_of("1.2.0"))).ok());

    const auto updates = service.get_update_history();
    ASSERT_TRUE(updates.ok());
    ASSERT_EQ(updates->size(), 2u);
    EXPECT_EQ((*updates)[0], update::update_history_dto(earlier));
    EXPECT_EQ((*updates)[1], update::update_history_dto(later));
    const auto repairs = service.get_repair_history();
    ASSERT_TRUE(repairs.ok());
    ASSERT_EQ(repairs->size(), 1u);
    EXPECT_EQ(repairs->front().release_version, "1.2.0");

    // An unparsable timestamp on one row makes the whole history read fail and become the last
    // error.
    test::exec_sql(paths().database_path, "UPDATE update_history SET started_at_utc = 'yesterday' WHERE id = '" +
                                              later.id + "'");
    const auto failed = service.get_update_history();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::Database);
    EXPECT_EQ(service.last_error(), core::to_error_dto(failed.error()));

    // The export reads the history too, and fails with it.
    const auto exported = service.export_diagnostics();
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error(), failed.error());
    EXPECT_EQ(service.last_error(), core::to_error_dto(failed.error()));
}

TEST_F(LauncherServiceTest, DiagnosticsExport) {
    LauncherService service = test::create_service(root());
    const auto folder = service.export_diagnostics();
    ASSERT_TRUE(folder.ok()) << core::launcher_error_debug_text(folder.error());
    // Each export gets its own folder directly inside the diagnostics folder.
    EXPECT_EQ(folder->parent_path(), paths().diagnostics_dir);
    for (const char* file : {"manifest.json", "settings.json", "update-history.json", "repair-history.json",
                             "state-snapshot.json", "logs/launcher.log"}) {
        EXPECT_TRUE(fs::is_regular_file(*folder / file)) << file;
    }
    // The exported log tail holds the line written before the export began.
    EXPECT_NE(zorvek::testing::read_file(*folder / "logs/launcher.log").find("diagnostics export requested"),
              std::string::npos);
    EXPECT_EQ(log_lines(root()), (std::vector<LogLine>{info("export_diagnostics", "diagnostics export requested"),
                                                        info("export_diagnostics", "diagnostics export finished")}));

    // A failed export is returned without an error line; the history reads before it cleared the last error.
    ASSERT_FALSE(service.save_settings(core::LauncherSettings{}).ok());
    ASSERT_TRUE(service.last_error());
    // Replacing the diagnostics folder with a plain file makes creating the export folder fail.
    fs::remove_all(paths().diagnostics_dir);
    zorvek::testing::write_file(paths().diagnostics_dir, "not a folder");
    const auto refused = service.export_diagnostics();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(refused.error().operation, "diagnostics.create");
    // The last error is cleared because the history reads that run before creating the folder
    // succeeded; the failure itself is neither stored nor logged, so the request is the final log
    // line.
    EXPECT_FALSE(service.last_error());
    EXPECT_EQ(log_lines(root()).back(), info("export_diagnostics", "diagnostics export requested"));
}

// Runs every operation of the service in a fixed order and writes down what each answered.
std::vector<std::string> run_every_operation(LauncherService& service) {
    std::vector<std::string> results;
    const auto describe_error = [](const core::LauncherError& error) {
        return "error " + core::launcher_error_debug_text(error);
    };
    const auto status_text = [&](const core::CoreResult<update::LauncherStatusDto>& status) {
        return status.ok() ? status_json(status.value()) : describe_error(status.error());
    };
    results.push_back(status_text(service.initialize_launcher()));
    const auto settings = service.get_settings();
    results.push_back(settings.ok() ? settings->update_base_url : describe_error(settings.error()));
    core::LauncherSettings invalid = core::default_development_settings();
    // An ftp base URL is refused, so the first save yields an error and the second, with defaults,
    // succeeds.
    invalid.update_base_url = "ftp://example.com/";
    results.push_back(status_text(service.save_settings(invalid)));
    results.push_back(status_text(service.get_launcher_status()));
    results.push_back(status_text(service.save_settings(core::default_development_settings())));
    // value() is taken directly, so both history reads must succeed in this run.
    results.push_back(std::to_string(service.get_update_history().value().size()));
    results.push_back(std::to_string(service.get_repair_history().value().size()));
    results.push_back(status_text(service.cancel_current_operation()));
    results.push_back(service.logs_directory().filename().string());
    return results;
}

TEST_F(LauncherServiceTest, ALogThatCannotBeWrittenChangesNoOutcome) {
    LauncherService reference = test::create_service(root());
    // The reference run must have logged something, so an identical blocked run shows the logging
    // failure was swallowed.
    const std::vector<std::string> expected = run_every_operation(reference);
    ASSERT_FALSE(log_lines(root()).empty());

    const fs::path blocked_root = temp.path() / "blocked";
    LauncherService blocked = test::create_service(blocked_root);
    // A folder at the log file's path is made only after the service exists, so every later log
    // write fails.
    fs::create_directories(blocked_root / "launcher" / "logs" / "launcher.log");
    EXPECT_EQ(run_every_operation(blocked), expected);
    // The service never replaces the blocking folder with a file.
    EXPECT_TRUE(fs::is_directory(blocked_root / "launcher" / "logs" / "launcher.log"));

    // The export is the one operation that reads the log: it cannot copy a log that is a folder.
    const auto exported = blocked.export_diagnostics();
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error().operation, "logging.read");
}

TEST_F(LauncherServiceTest, CancellingNeedsNoLockTheRunningOperationHolds) {
    LauncherService service = test::create_service(root());
    // The handle is taken before the thread starts, so cancelling later needs no call into the
    // service.
    const update::CancellationToken handle = service.cancellation_handle();

    // The running operation holds the shell's lock on the service and checks the flag as a download does.
    std::mutex service_lock;
    std::promise<void> started;
    std::optional<core::LauncherError> ended_with;
    std::thread operation([&] {
        const std::lock_guard held(service_lock);
        started.set_value();
        for (;;) {
            auto checked = update::ensure_not_cancelled(service.update_service().cancellation(), "download.cancel");
            if (!checked.ok()) {
                ended_with = std::move(checked).error();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Waiting on the promise ensures the thread already holds the lock, so a failed try_lock
    // proves the cancel below runs without it.
    started.get_future().wait();
    EXPECT_FALSE(service_lock.try_lock());
    handle.cancel();
    // Joining first makes ended_with safe to read without a lock.
    operation.join();
    ASSERT_TRUE(ended_with);
    EXPECT_EQ(ended_with->operation, "download.cancel");
    EXPECT_EQ(ended_with->user_message, "Update operation was cancelled.");

    // Through the service, with nothing running: the flag is set and the last error stays.
    ASSERT_TRUE(service.update_service().cancellation().reset());
    service.last_error() = core::LauncherErrorDto{"INTERNAL", "m", "d", "o", false};
    // Cancelling with nothing running still succeeds and sets the flag, but unlike other
    // successful operations it keeps the last error.
    const auto status = service.cancel_current_operation();
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(handle.is_cancelled());
    EXPECT_EQ(status->last_error, service.last_error());
    EXPECT_TRUE(service.last_error());
}

}  // namespace
}  // namespace zorvek::service
