/*
 * Tests the update service's lifecycle against a throwaway runtime folder. Creation builds the
 * runtime folders and database, and initialize() rebuilds the folders and reports any recreated
 * database backup. begin_operation() allows one operation at a time through a guard whose
 * destruction clears the marker. game_activity_preflight() turns the provider's answer into
 * success or an error, and update_status_snapshot() copies service state. create_service() builds
 * each service from a fixed key path and version, optionally swapping in a scripted game activity
 * provider.
 */
#include "zorvek/update/update_service.hpp"

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "zorvek/update/update_status_snapshot.hpp"

namespace zorvek::update {
namespace {

using test::expect_error;
using test::RuntimeFolder;

// Stands in for the game activity provider with a fixed answer, so each preflight branch can be
// forced: not running, running, or a probe error.
class ScriptedGameActivity final : public GameActivityProvider {
public:
    // A failing result is stored as it is, so every is_game_running() call hands back the same
    // error.
    explicit ScriptedGameActivity(core::CoreResult<bool> answer) : answer_(std::move(answer)) {}
    core::CoreResult<bool> is_game_running() const override { return answer_; }

private:
    core::CoreResult<bool> answer_;
};

// When game_activity is omitted the service gets default_game_activity(); otherwise the given
// provider replaces the config's one.
UpdateService create_service(const RuntimeFolder& runtime,
                             std::shared_ptr<const GameActivityProvider> game_activity = default_game_activity()) {
    UpdateServiceConfig config = new_update_service_config(runtime.paths(), runtime.temp() / "key.json", "0.1.3");
    config.game_activity = std::move(game_activity);
    auto service = UpdateService::create(std::move(config));
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void; on failure the launcher error's debug text is printed.
    EXPECT_TRUE(service.ok()) << (service.ok() ? "" : core::launcher_error_debug_text(service.error()));
    return std::move(service).value();
}

TEST(UpdateService, CreateLaysOutTheRuntimeAndStartsIdleWithNothingRunning) {
    const RuntimeFolder runtime;
    UpdateService service = create_service(runtime);

    EXPECT_TRUE(std::filesystem::is_directory(runtime.paths().staging_dir));
    EXPECT_TRUE(std::filesystem::is_regular_file(runtime.paths().database_path));
    EXPECT_EQ(service.state_machine().state(), core::LauncherState::Idle);
    EXPECT_FALSE(service.active_operation());
    EXPECT_FALSE(service.current_plan());
    EXPECT_FALSE(service.cancellation().is_cancelled());
    EXPECT_EQ(service.config().platform, contract::Platform::Linux);

    // Initialization makes the folders again: a game folder deleted in between is back afterwards.
    std::filesystem::remove_all(runtime.paths().game_dir);
    // With no recreated database, a successful initialization's value is empty, which the next
    // EXPECT_FALSE checks.
    const auto initialized = service.initialize();
    ASSERT_TRUE(initialized.ok());
    EXPECT_FALSE(initialized.value());
    EXPECT_TRUE(std::filesystem::is_directory(runtime.paths().staging_dir));
}

// Both failures are Filesystem errors, but each names its own step:
// "update_service.create_runtime" for creation and "update_service.initialize" for a later
// initialization.
TEST(UpdateService, FoldersThatCannotBeMadeFailCreationAndInitialization) {
    const RuntimeFolder runtime;
    // The runtime root is a file, so no folder can be made under it.
    zorvek::testing::write_file(runtime.paths().root, "not a folder");
    UpdateServiceConfig config = new_update_service_config(runtime.paths(), runtime.temp() / "key.json", "0.1.3");
    const auto refused = UpdateService::create(std::move(config));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(refused.error().operation, "update_service.create_runtime");

    // Removing the blocking file lets the second service be created normally, so only initialize()
    // meets the file that replaced the game folder.
    std::filesystem::remove(runtime.paths().root);
    UpdateService service = create_service(runtime);
    std::filesystem::remove_all(runtime.paths().root / "game");
    zorvek::testing::write_file(runtime.paths().root / "game", "not a folder");
    const auto failed = service.initialize();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(failed.error().operation, "update_service.initialize");
}

// 4096 bytes of 'x' at the database path are not a usable database. The service moves them to a
// backup with the same bytes and starts a new database.
TEST(UpdateService, ARecreatedDatabaseIsReportedByEveryInitialization) {
    const RuntimeFolder runtime;
    std::filesystem::create_directories(runtime.paths().database_dir);
    zorvek::testing::write_file(runtime.paths().database_path, std::string(4096, 'x'));

    UpdateService service = create_service(runtime);
    ASSERT_TRUE(service.recovered_database_backup());
    EXPECT_EQ(zorvek::testing::read_file(*service.recovered_database_backup()), std::string(4096, 'x'));
    // Two calls show the backup report is not used up by the first initialization; each one
    // returns the backup's display path.
    for (int call = 0; call < 2; ++call) {
        const auto reported = service.initialize();
        ASSERT_TRUE(reported.ok());
        EXPECT_EQ(reported.value(), core::display_path(*service.recovered_database_backup()));
    }
}

// begin_operation returns a guard; while it lives, every further request is refused, whatever its
// kind, with an UpdatePlanning error naming the refused kind.
TEST(UpdateService, OneOperationAtATime) {
    const RuntimeFolder runtime;
    UpdateService service = create_service(runtime);
    {
        auto apply = service.begin_operation("op-1", "apply");
        ASSERT_TRUE(apply.ok());
        EXPECT_EQ(service.active_operation(), "op-1");

        for (const char* refused_operation : {"download", "apply", "repair"}) {
            const auto refused = service.begin_operation("op-2", refused_operation);
            ASSERT_FALSE(refused.ok());
            expect_error(refused.error(), core::ErrorKind::UpdatePlanning, "Another update operation is already running.",
                         "concurrent update operation rejected", refused_operation, true);
            // The running operation keeps its marker.
            EXPECT_EQ(service.active_operation(), "op-1");
        }
    }
    // Leaving the block destroys the guard, which clears the active operation marker.
    EXPECT_FALSE(service.active_operation());

    // A guard moved into another scope (as a result value is) clears the marker once, when it ends.
    {
        auto repair = service.begin_operation("repair", "repair");
        ASSERT_TRUE(repair.ok());
        ActiveOperation held = std::move(repair).value();
        EXPECT_EQ(service.active_operation(), "repair");
    }
    EXPECT_FALSE(service.active_operation());
}

TEST(UpdateService, GameActivityPreflight) {
    const RuntimeFolder runtime;
    const auto probe_error = core::new_launcher_error(core::ErrorKind::Filesystem, "probe failed", "probe detail",
                                                      false, "probe.query");
    struct Case {
        const char* name;
        core::CoreResult<bool> answer;
    };
    // fail(probe_error) builds a failing CoreResult, so the provider reports an error instead of a
    // bool.
    const Case cases[] = {
        {"not running", false},
        {"running", true},
        {"probe failure", fail(probe_error)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new service per case, all sharing one runtime folder, so each provider answer is
        // checked in isolation.
        UpdateService service = create_service(runtime, std::make_shared<ScriptedGameActivity>(entry.answer));
        for (const char* operation : {"download.preflight", "apply.preflight", "repair.preflight"}) {
            const auto checked = service.game_activity_preflight(operation);
            if (!entry.answer.ok()) {
                ASSERT_FALSE(checked.ok());
                // A probe failure is passed on unchanged: the error equals probe_error, not a
                // planning error.
                EXPECT_EQ(checked.error(), probe_error);
            } else if (entry.answer.value()) {
                ASSERT_FALSE(checked.ok());
                expect_error(checked.error(), core::ErrorKind::UpdatePlanning, "The game must be closed before updating.",
                             "game activity provider reported a running game process", operation, true);
            } else {
                // A game that is not running lets the preflight pass for every operation name.
                EXPECT_TRUE(checked.ok());
            }
        }
    }
}

// The snapshot must hold copies: changing the plan and releasing the guard afterwards leave it as
// it was.
TEST(UpdateService, ASnapshotKeepsItsOwnCopies) {
    const RuntimeFolder runtime;
    UpdateService service = create_service(runtime);
    service.set_current_plan(test::sample_plan("11111111-1111-4111-8111-111111111111"));
    auto guard = service.begin_operation("11111111-1111-4111-8111-111111111111", "download");
    ASSERT_TRUE(guard.ok());

    const UpdateStatusSnapshot snapshot = update_status_snapshot(service);
    service.set_current_plan(test::sample_plan("22222222-2222-4222-8222-222222222222"));
    { auto released = std::move(guard).value(); }

    EXPECT_EQ(snapshot.active_operation, "11111111-1111-4111-8111-111111111111");
    ASSERT_TRUE(snapshot.current_plan);
    EXPECT_EQ(snapshot.current_plan->operation_id, "11111111-1111-4111-8111-111111111111");
    // Beginning an operation alone does not move the state machine out of Idle, so the captured
    // state is Idle.
    EXPECT_EQ(snapshot.state, core::LauncherState::Idle);
    // The service itself now sees the newer plan, while the snapshot keeps the older one.
    EXPECT_EQ(service.current_plan()->operation_id, "22222222-2222-4222-8222-222222222222");
}

}  // namespace
}  // namespace zorvek::update
