// The frame of the engine's operations: no failure leaves the launcher in the state of a running operation,
// and no history row stays "started" once nothing runs; an operation that is refused because another one
// runs leaves that one's state and rows alone.
#include "zorvek/update/operation_frame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game_folder_fixture.hpp"
#include "zorvek/core/repair_history.hpp"
#include "zorvek/core/update_history.hpp"
#include "zorvek/update/update_service_config.hpp"

namespace zorvek::update {
namespace {

using namespace test;
using core::LauncherEventKind;
using core::LauncherState;

// Returns the same error on each call, so the value a test gets back can be compared for equality
// with a fresh call.
core::LauncherError failure() {
    return core::new_launcher_error(core::ErrorKind::Database, "Local database operation failed.",
                                    "failed to finish update history", true, "update_history.finish");
}

class OperationFrameTest : public GameFolderTest {
public:
    void SetUp() override {
        GameFolderTest::SetUp();
        auto created = UpdateService::create(new_update_service_config(paths(), temp_ / "key.json", "0.1.3"));
        ASSERT_TRUE(created.ok());
        service_.emplace(std::move(created).value());
    }

    // Moves the machine through `events`, each of which it must take.
    void move(std::initializer_list<LauncherEventKind> events) {
        for (const auto kind : events) {
            ASSERT_TRUE(service_->state_machine().transition(core::LauncherEvent::of(kind)).ok());
        }
    }

    // One row of each history, both "started", as an operation leaves them before it finishes them.
    void insert_started_rows() {
        ASSERT_TRUE(database().insert_update_history(core::new_update_history_record("download", std::nullopt,
                                                                                     version("1.0.0")))
                        .ok());
        ASSERT_TRUE(database().insert_repair_history(core::new_repair_history_record(version("1.0.0"))).ok());
    }

    // Lists update rows first and repair rows after, each as "update <status>" or "repair
    // <status>", so order within a kind comes from the database listing.
    std::vector<std::string> statuses() {
        std::vector<std::string> all;
        const auto updates = database().list_update_history();
        const auto repairs = database().list_repair_history();
        EXPECT_TRUE(updates.ok() && repairs.ok());
        for (const auto& row : updates.value()) {
            all.push_back("update " + row.status);
        }
        for (const auto& row : repairs.value()) {
            all.push_back("repair " + row.status);
        }
        return all;
    }

    std::optional<UpdateService> service_;
};

TEST_F(OperationFrameTest, AFailureInEveryWorkingStateLeavesTheLauncherFailed) {
    // to is the event path that reaches the named state before the failing operation runs, and
    // then is the state expected afterwards.
    const struct {
        const char* name;
        std::vector<LauncherEventKind> to;
        LauncherState then;
    } cases[] = {
        {"checking", {LauncherEventKind::CheckStarted}, LauncherState::Failed},
        {"downloading", {LauncherEventKind::CheckStarted, LauncherEventKind::UpdateFound, LauncherEventKind::DownloadStarted},
         LauncherState::Failed},
        {"verifying",
         {LauncherEventKind::CheckStarted, LauncherEventKind::UpdateFound, LauncherEventKind::DownloadStarted,
          LauncherEventKind::DownloadCompleted},
         LauncherState::Failed},
        {"applying",
         {LauncherEventKind::CheckStarted, LauncherEventKind::UpdateFound, LauncherEventKind::DownloadStarted,
          LauncherEventKind::DownloadCompleted, LauncherEventKind::ApplyStarted},
         LauncherState::Failed},
        {"repairing", {LauncherEventKind::CheckStarted, LauncherEventKind::NoUpdateFound, LauncherEventKind::RepairStarted},
         LauncherState::Failed},
        // States an operation may rightly end in keep it.
        {"update_required", {LauncherEventKind::CheckStarted, LauncherEventKind::UpdateFound}, LauncherState::UpdateRequired},
        {"ready", {LauncherEventKind::CheckStarted, LauncherEventKind::NoUpdateFound}, LauncherState::Ready},
        {"idle", {}, LauncherState::Idle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling SetUp again replaces the service, so each case starts from Idle and follows only
        // its own events.
        SetUp();
        for (const auto kind : c.to) {
            move({kind});
        }
        // The operation fails at once, so what remains to check is the frame's handling of the
        // state and the error.
        const auto outcome = run_engine_operation(*service_, []() -> core::CoreResult<void> { return fail(failure()); });
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), failure()) << "the failure passes unchanged";
        EXPECT_EQ(service_->state_machine().state(), c.then);
        // A last error is recorded only when the state was moved to Failed.
        if (c.then == LauncherState::Failed) {
            ASSERT_TRUE(service_->state_machine().last_error().has_value());
            EXPECT_EQ(*service_->state_machine().last_error(), failure());
        }
    }
}

TEST_F(OperationFrameTest, RowsLeftStartedAreFinishedAsFailedBeforeTheNextOperationAndAtStartUp) {
    insert_started_rows();
    // A finished row is inserted among the started ones to show that only unfinished rows are
    // changed.
    ASSERT_TRUE(database()
                    .insert_update_history(core::UpdateHistoryRecord{
                        "finished-row", std::nullopt, version("0.9.0"), "apply", "applied",
                        timestamp("2026-01-01T00:00:00Z"), timestamp("2026-01-01T00:01:00Z"), std::nullopt,
                        std::nullopt, 10, 2})
                    .ok());

    bool ran = false;
    const auto outcome = run_engine_operation(*service_, [&]() -> core::CoreResult<void> {
        ran = true;
        // The operation already finds its forerunners' rows finished.
        EXPECT_EQ(statuses(), (std::vector<std::string>{"update applied", "update failed", "repair failed"}));
        return {};
    });
    ASSERT_TRUE(outcome.ok());
    ASSERT_TRUE(ran);
    const auto updates = database().list_update_history().value();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].id, "finished-row");
    EXPECT_EQ(updates[0].error_kind, std::nullopt) << "a finished row is left as it was";
    // Rows that were closed this way get the INTERNAL kind, a fixed message and a finish time.
    EXPECT_EQ(updates[1].error_kind, "INTERNAL");
    EXPECT_EQ(updates[1].error_message, "Operation ended before its outcome was recorded.");
    EXPECT_TRUE(updates[1].finished_at_utc.has_value());
    const auto repairs = database().list_repair_history().value();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs[0].error_kind, "INTERNAL");
    EXPECT_TRUE(repairs[0].finished_at_utc.has_value());

    // A start of the launcher finishes them too, with nothing else running.
    insert_started_rows();
    // Initializing the service closes the two new started rows, giving two failed rows of each
    // kind next to the applied one.
    ASSERT_TRUE(service_->initialize().ok());
    EXPECT_EQ(statuses(), (std::vector<std::string>{"update applied", "update failed", "update failed", "repair failed",
                                                    "repair failed"}));
}

TEST_F(OperationFrameTest, AnOperationRefusedWhileAnotherRunsLeavesThatOnesStateAndRowsAlone) {
    move({LauncherEventKind::CheckStarted, LauncherEventKind::UpdateFound, LauncherEventKind::DownloadStarted});
    insert_started_rows();
    // running stays in scope for the whole test, so the download is still the active operation
    // when the second one tries to begin.
    const auto running = service_->begin_operation("download-id", "download");
    ASSERT_TRUE(running.ok());

    const auto refused = run_engine_operation(*service_, [&]() -> core::CoreResult<void> {
        auto guard = service_->begin_operation("apply-id", "apply");
        if (!guard.ok()) {
            // The guard's error is passed on as the operation's failure, which the frame must
            // return without touching the download's state or rows.
            return std::move(guard).failure();
        }
        return {};
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().user_message, "Another update operation is already running.");
    EXPECT_EQ(service_->state_machine().state(), LauncherState::Downloading);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"update started", "repair started"}));
    // The refused apply did not replace the running operation's id.
    EXPECT_EQ(service_->active_operation(), "download-id");
}

}  // namespace
}  // namespace zorvek::update
