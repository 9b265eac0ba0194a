/*
 * Tests how derive_launcher_status turns an update snapshot and launcher sources into the status
 * record shown to the user, and how that record and an update check result are written as JSON.
 * The first test is a table of cases: each row sets a state, whether a launch is running, a plan
 * with or without a required update, and whether a release is installed, then checks the derived
 * fields. Two more tests cover the record fully filled and with every optional field empty, in
 * both compact and pretty layouts. The last test checks that a check result nests the plan's JSON
 * and the status's JSON unchanged.
 */
#include "zorvek/update/launcher_status.hpp"

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "zorvek/update/record_json.hpp"
#include "zorvek/update/update_check_result.hpp"

namespace zorvek::update {
namespace {

using core::LauncherState;

// Builds a stable Linux x86_64 game release with fixed timestamps, where only the version varies;
// the tests read back only its version string.
core::InstalledRelease installed_release(const char* version) {
    return core::InstalledRelease{
        .product = contract::Product::Game,
        .version = test::version(version),
        .channel = contract::UpdateChannel::Stable,
        .platform = contract::Platform::Linux,
        .architecture = contract::Architecture::X86_64,
        .manifest_sha256 = test::digest('c'),
        .installed_at_utc = contract::UtcTimestamp::from_str("2025-03-01T10:00:00Z").value(),
        .updated_at_utc = contract::UtcTimestamp::from_str("2025-03-01T10:00:00Z").value(),
        .executable_path = test::managed("bin/game"),
    };
}

// None leaves the snapshot without a plan, while Required and NotRequired attach the sample plan
// with update_required set to true or false; as ints they trace as 0, 1 and 2 in declaration
// order.
enum class Plan { None, Required, NotRequired };

TEST(LauncherStatus, DerivedFromStateLaunchPlanAndInstalledRelease) {
    // One row of the table: the inputs come first (state, launching, plan, installed), then the
    // status text, play flag and update flag that are expected.
    struct Case {
        LauncherState state;
        bool launching;
        Plan plan;
        bool installed;
        const char* text;
        bool play_enabled;
        bool update_required;
    };
    // The rows show the rules: play is enabled only in Ready or OfflineReady with a release
    // installed and no launch running, and update_required is set only when the plan requires an
    // update and the state is neither Ready nor OfflineReady.
    const Case cases[] = {
        // Play needs a playable state and an installed release.
        {LauncherState::Ready, false, Plan::NotRequired, true, "Jogo atualizado", true, false},
        {LauncherState::Ready, false, Plan::None, false, "Jogo atualizado", false, false},
        {LauncherState::OfflineReady, false, Plan::NotRequired, true, "Modo offline", true, false},
        {LauncherState::Idle, false, Plan::None, true, "Aguardando verificacao do jogo", false, false},
        // A plan that requires an update counts only outside the playable states.
        {LauncherState::UpdateRequired, false, Plan::Required, true, "Atualizacao disponivel", false, true},
        {LauncherState::Ready, false, Plan::Required, true, "Jogo atualizado", true, false},
        {LauncherState::OfflineReady, false, Plan::Required, true, "Modo offline", true, false},
        {LauncherState::Failed, false, Plan::Required, true, "O launcher encontrou um erro", false, true},
        {LauncherState::Blocked, false, Plan::NotRequired, false, "Acao bloqueada", false, false},
        {LauncherState::Downloading, false, Plan::Required, true, "Baixando atualizacao...", false, true},
        // A launch in progress overrides every state.
        {LauncherState::Ready, true, Plan::NotRequired, true, "Abrindo Zorvek Online...", false, false},
        {LauncherState::UpdateRequired, true, Plan::Required, true, "Abrindo Zorvek Online...", false, true},
    };
    for (const auto& entry : cases) {
        // Labels any failure with its row, for example a Ready row that is launching, has a
        // NotRequired plan and is installed reads as that state's name followed by " launching
        // plan 2 installed".
        SCOPED_TRACE(std::string(core::launcher_state_name(entry.state)) + (entry.launching ? " launching" : "") +
                     " plan " + std::to_string(static_cast<int>(entry.plan)) + (entry.installed ? " installed" : ""));
        // A default snapshot has no plan, so target_version can only come from the plan attached
        // below.
        UpdateStatusSnapshot snapshot;
        snapshot.state = entry.state;
        if (entry.plan != Plan::None) {
            contract::UpdatePlan plan = test::sample_plan();
            plan.update_required = entry.plan == Plan::Required;
            // The snapshot holds the plan through a shared pointer to const, so the plan is built
            // and edited before it is wrapped.
            snapshot.current_plan = std::make_shared<const contract::UpdatePlan>(std::move(plan));
        }
        LauncherStatusSources sources;
        sources.launch_in_progress = entry.launching;
        if (entry.installed) {
            sources.installed_release = installed_release("1.1.0");
        }
        // The sources are moved in because the call takes them by value.
        const LauncherStatusDto status = derive_launcher_status(snapshot, std::move(sources));

        // A running launch replaces the reported state with Launching whatever the input state
        // was, but the status text and the update flag come from the table row.
        EXPECT_EQ(status.state, entry.launching ? LauncherState::Launching : entry.state);
        EXPECT_EQ(status.status_text, entry.text);
        EXPECT_EQ(status.play_enabled, entry.play_enabled);
        EXPECT_EQ(status.update_required, entry.update_required);
        // The plan's target shows in every state, the installed version whenever a release is recorded.
        EXPECT_EQ(status.target_version, entry.plan == Plan::None ? std::nullopt : std::optional<std::string>("1.2.0"));
        EXPECT_EQ(status.installed_version, entry.installed ? std::optional<std::string>("1.1.0") : std::nullopt);
    }
}

// The operation id, the last error and the last progress are not derived; they pass into the
// status exactly as they were given.
TEST(LauncherStatus, CarriesTheRunningOperationTheLastErrorAndProgress) {
    UpdateStatusSnapshot snapshot;
    snapshot.state = LauncherState::Downloading;
    snapshot.active_operation = "op-7";
    const core::LauncherErrorDto error{"HASH_MISMATCH", "m", "d", "file.verify", false};
    // Only the byte counts are set, 5 of 9, which is enough to tell this progress apart from a
    // default one.
    core::UpdateProgress progress;
    progress.overall_bytes_downloaded = 5;
    progress.total_bytes = 9;
    LauncherStatusSources sources;
    sources.last_error = error;
    sources.last_progress = progress;
    const LauncherStatusDto status = derive_launcher_status(snapshot, std::move(sources));
    EXPECT_EQ(status.operation_id, "op-7");
    EXPECT_EQ(status.last_error, error);
    EXPECT_EQ(status.progress, progress);
}

// A status with every optional field filled, so the JSON tests below see each key with a value; it
// is also reused as the status of a check result.
LauncherStatusDto full_status() {
    return LauncherStatusDto{
        .state = LauncherState::Failed,
        .play_enabled = false,
        .installed_version = "1.1.0",
        .target_version = "1.2.0",
        .update_required = true,
        .operation_id = "5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f",
        .status_text = "O launcher encontrou um erro",
        .last_error = core::LauncherErrorDto{"HASH_MISMATCH", "Falha na verificacao.", "SHA-256 mismatch after download",
                                             "file.verify", false},
        .progress = core::UpdateProgress{.overall_bytes_downloaded = 512,
                                         .total_bytes = 1034,
                                         .current_file = "bin/game",
                                         .files_completed = 1,
                                         .total_files = 2,
                                         .bytes_per_second = 512,
                                         .estimated_remaining_seconds = 1,
                                         .current_launcher_state = LauncherState::Downloading},
    };
}

// Top-level keys are camelCase and follow the struct's field order, while the keys nested under
// progress stay snake_case, so the compact form has no spaces at all.
TEST(LauncherStatus, CompactAndPrettyFormsOfAFullRecord) {
    const LauncherStatusDto status = full_status();
    EXPECT_EQ(record_json_text(status, json::Layout::Compact, write_launcher_status),
              R"({"state":"failed","playEnabled":false,"installedVersion":"1.1.0","targetVersion":"1.2.0",)"
              R"("updateRequired":true,"operationId":"5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f",)"
              R"("statusText":"O launcher encontrou um erro","lastError":{"code":"HASH_MISMATCH",)"
              R"("message":"Falha na verificacao.","diagnosticMessage":"SHA-256 mismatch after download",)"
              R"("operation":"file.verify","retryable":false},"progress":{"overall_bytes_downloaded":512,)"
              R"("total_bytes":1034,"current_file":"bin/game","files_completed":1,"total_files":2,)"
              R"("bytes_per_second":512,"estimated_remaining_seconds":1,"current_launcher_state":"downloading"}})");
    // The pretty layout indents by two spaces per level, puts a space after each colon and ends
    // without a trailing newline.
    EXPECT_EQ(record_json_text(status, json::Layout::Pretty, write_launcher_status), R"({
  "state": "failed",
  "playEnabled": false,
  "installedVersion": "1.1.0",
  "targetVersion": "1.2.0",
  "updateRequired": true,
  "operationId": "5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f",
  "statusText": "O launcher encontrou um erro",
  "lastError": {
    "code": "HASH_MISMATCH",
    "message": "Falha na verificacao.",
    "diagnosticMessage": "SHA-256 mismatch after download",
    "operation": "file.verify",
    "retryable": false
  },
  "progress": {
    "overall_bytes_downloaded": 512,
    "total_bytes": 1034,
    "current_file": "bin/game",
    "files_completed": 1,
    "total_files": 2,
    "bytes_per_second": 512,
    "estimated_remaining_seconds": 1,
    "current_launcher_state": "downloading"
  }
})");
}

// Default inputs give Idle, play disabled and the waiting text, and each empty optional is written
// as an explicit null rather than being left out.
TEST(LauncherStatus, CompactAndPrettyFormsOfAnAllNullRecord) {
    const LauncherStatusDto status = derive_launcher_status(UpdateStatusSnapshot{}, LauncherStatusSources{});
    EXPECT_EQ(record_json_text(status, json::Layout::Compact, write_launcher_status),
              R"({"state":"idle","playEnabled":false,"installedVersion":null,"targetVersion":null,)"
              R"("updateRequired":false,"operationId":null,"statusText":"Aguardando verificacao do jogo",)"
              R"("lastError":null,"progress":null})");
    EXPECT_EQ(record_json_text(status, json::Layout::Pretty, write_launcher_status), R"({
  "state": "idle",
  "playEnabled": false,
  "installedVersion": null,
  "targetVersion": null,
  "updateRequired": false,
  "operationId": null,
  "statusText": "Aguardando verificacao do jogo",
  "lastError": null,
  "progress": null
})");
}

// The plan and the status are each serialized with their own writers and then spliced together, so
// this test checks only the nesting and the key order (plan first) and not the plan's own JSON.
TEST(UpdateCheckResult, ThePlanThenTheStatus) {
    const UpdateCheckResultDto result{test::shared(test::sample_plan()), full_status()};
    const std::string plan = record_json_text(*result.plan, json::Layout::Compact, contract::serialize_update_plan);
    const std::string status = record_json_text(result.status, json::Layout::Compact, write_launcher_status);
    EXPECT_EQ(record_json_text(result, json::Layout::Compact, write_update_check_result),
              R"({"plan":)" + plan + R"(,"status":)" + status + "}");
}

}  // namespace
}  // namespace zorvek::update
