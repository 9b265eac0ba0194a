/*
 * Tests the launcher state machine exhaustively: starting from a new machine it finds every
 * reachable state, applies every event kind in each one, and checks the rules that allowed and
 * refused transitions must keep. transition returns a snapshot of state, play_enabled and
 * last_error on success, or an internal error on refusal, and the tests compare that snapshot with
 * the machine's own accessors. Event kinds are walked as integers cast to the enum, so the two
 * count constants stand for the enums' sizes. Further tests pin down particular paths, the exits
 * from failed, blocked and update_required, the observer callback, and the refusal text.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <vector>

#include "zorvek/core/state_machine.hpp"

namespace zorvek::core {
namespace {

// Events are cast from 0 to kEventCount - 1, so this has to equal the number of LauncherEventKind
// values; kStateCount is compared with the number of states the walk finds.
constexpr int kStateCount = 12;
constexpr int kEventCount = 23;

// Every error-carrying event gets this same error, and only the diagnostic changes, so a test can
// tell a new error from an old one.
LauncherError sample_error(std::string_view diagnostic) {
    return new_launcher_error(ErrorKind::Apply, "Update could not be applied.", diagnostic, false, "apply.copy");
}

// Gives any kind a well-formed event: kinds that carry an error get one, the others get none.
LauncherEvent make_event(LauncherEventKind kind, std::string_view diagnostic = "cause") {
    return launcher_event_carries_error(kind) ? LauncherEvent::with_error(kind, sample_error(diagnostic))
                                              : LauncherEvent::of(kind);
}

// The only states that must hold a last_error.
bool holds_error(LauncherState s) { return s == LauncherState::Failed || s == LauncherState::Blocked; }
// The only states in which play is enabled.
bool plays(LauncherState s) { return s == LauncherState::Ready || s == LauncherState::OfflineReady; }

// One machine in every state that can be reached from a new machine, found by walking the events.
std::map<LauncherState, LauncherStateMachine> reachable_machines() {
    // Breadth-first walk. The map keeps the first machine that reached each state, so its
    // last_error comes from that path.
    std::map<LauncherState, LauncherStateMachine> seen;
    std::deque<LauncherStateMachine> queue{LauncherStateMachine{}};
    seen.emplace(LauncherState::Idle, LauncherStateMachine{});
    while (!queue.empty()) {
        const LauncherStateMachine machine = queue.front();
        queue.pop_front();
        for (int e = 0; e < kEventCount; ++e) {
            LauncherStateMachine copy = machine;
            // emplace reports false for a state already seen, so each state is expanded once and
            // the walk ends.
            if (copy.transition(make_event(static_cast<LauncherEventKind>(e))).ok() &&
                seen.emplace(copy.state(), copy).second) {
                queue.push_back(copy);
            }
        }
    }
    return seen;
}

TEST(LauncherStateMachineTest, EveryStateIsReachable) {
    // Reaching kStateCount distinct states means no state is cut off from a new machine.
    EXPECT_EQ(reachable_machines().size(), static_cast<std::size_t>(kStateCount));
}

TEST(LauncherStateMachineTest, InvariantsHoldForEveryStateAndEvent) {
    for (const auto& [state, machine] : reachable_machines()) {
        for (int e = 0; e < kEventCount; ++e) {
            const auto kind = static_cast<LauncherEventKind>(e);
            LauncherStateMachine copy = machine;
            // This diagnostic differs from the default one, so a state that holds an error must
            // now show the new one.
            const auto result = copy.transition(make_event(kind, "new cause"));
            const std::string where = std::string(launcher_state_debug_name(state)) + " + " +
                                      std::string(launcher_event_name(kind));
            if (!result.ok()) {
                // A refused event changes nothing and reports an internal error naming the pair.
                EXPECT_EQ(copy.state(), machine.state()) << where;
                EXPECT_EQ(copy.last_error(), machine.last_error()) << where;
                EXPECT_EQ(result.error().kind, ErrorKind::Internal) << where;
                EXPECT_EQ(result.error().operation, "state_machine.transition");
                EXPECT_EQ(result.error().user_message, "Launcher state transition is not allowed.");
                EXPECT_FALSE(result.error().retryable);
                // Prefix match: an event that carries an error adds its debug text after the name,
                // as the last test shows.
                EXPECT_EQ(result.error().diagnostic_message.rfind("invalid transition from " +
                                                                      std::string(launcher_state_debug_name(state)) +
                                                                      " with " + std::string(launcher_event_name(kind)),
                                                                  0),
                          0u)
                    << where;
                continue;
            }
            const auto& snapshot = result.value();
            EXPECT_EQ(snapshot.state, copy.state()) << where;
            // play_enabled follows the new state alone, true only in Ready and OfflineReady.
            EXPECT_EQ(snapshot.play_enabled, plays(snapshot.state)) << where;
            // last_error is present exactly in failed and blocked, in the machine and in the snapshot.
            EXPECT_EQ(copy.last_error().has_value(), holds_error(copy.state())) << where;
            // The snapshot copies the machine's error instead of keeping an older one.
            EXPECT_EQ(snapshot.last_error, copy.last_error()) << where;
            if (holds_error(copy.state())) {
                // Only events with an error lead into failed or blocked, and the new error replaces the old one.
                ASSERT_TRUE(launcher_event_carries_error(kind)) << where;
                EXPECT_EQ(copy.last_error()->diagnostic_message, "new cause") << where;
            }
        }
    }
}

TEST(LauncherStateMachineTest, FailedAndBlockedLeadOnOnlyThroughRecoveryEvents) {
    auto machines = reachable_machines();
    // Every event not listed here is refused. Failed may start a repair but Blocked may not, and
    // both may be re-blocked or fail again.
    const std::map<LauncherState, std::set<LauncherEventKind>> exits{
        {LauncherState::Failed,
         {LauncherEventKind::RepairStarted, LauncherEventKind::ResetAfterFailure, LauncherEventKind::FatalError,
          LauncherEventKind::Blocked}},
        {LauncherState::Blocked,
         {LauncherEventKind::ResetAfterFailure, LauncherEventKind::FatalError, LauncherEventKind::Blocked}},
    };
    for (const auto& [state, allowed] : exits) {
        for (int e = 0; e < kEventCount; ++e) {
            const auto kind = static_cast<LauncherEventKind>(e);
            LauncherStateMachine copy = machines.at(state);
            EXPECT_EQ(copy.transition(make_event(kind)).ok(), allowed.count(kind) == 1)
                << launcher_state_debug_name(state) << " + " << launcher_event_name(kind);
        }
    }
}

TEST(LauncherStateMachineTest, NamedPaths) {
    LauncherStateMachine machine;
    // AppStarted then NoUpdateFound reaches Ready without any download.
    ASSERT_TRUE(machine.transition(LauncherEvent::of(LauncherEventKind::AppStarted)).ok());
    ASSERT_TRUE(machine.transition(LauncherEvent::of(LauncherEventKind::NoUpdateFound)).ok());
    ASSERT_EQ(machine.state(), LauncherState::Ready);

    // A second download cannot start from ready without a new check.
    const auto refused = machine.transition(LauncherEvent::of(LauncherEventKind::DownloadStarted));
    // The refusal names both sides, and the machine stays in Ready.
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().diagnostic_message, "invalid transition from Ready with DownloadStarted");
    EXPECT_EQ(machine.state(), LauncherState::Ready);
    // ResetAfterFailure is refused from Ready.
    EXPECT_FALSE(machine.transition(LauncherEvent::of(LauncherEventKind::ResetAfterFailure)).ok());

    // Fatal error from idle keeps a copy of the error; repair from failed clears it.
    LauncherStateMachine idle;
    // FatalError is accepted even from Idle.
    const auto failed = idle.transition(LauncherEvent::with_error(LauncherEventKind::FatalError, sample_error("disk")));
    ASSERT_TRUE(failed.ok());
    EXPECT_EQ(failed.value().state, LauncherState::Failed);
    EXPECT_FALSE(failed.value().play_enabled);
    ASSERT_TRUE(failed.value().last_error.has_value());
    EXPECT_EQ(failed.value().last_error->diagnostic_message, "disk");
    // Leaving Failed drops last_error, as the invariant test requires; the earlier snapshot still
    // holds its copy.
    const auto repairing = idle.transition(LauncherEvent::of(LauncherEventKind::RepairStarted));
    ASSERT_TRUE(repairing.ok());
    EXPECT_EQ(idle.state(), LauncherState::Repairing);
    EXPECT_FALSE(idle.last_error().has_value());

    // Offline ready plays; a new check turns play off.
    LauncherStateMachine offline;
    ASSERT_TRUE(offline.transition(LauncherEvent::of(LauncherEventKind::CheckStarted)).ok());
    const auto offline_ready = offline.transition(LauncherEvent::of(LauncherEventKind::OfflineButInstallValid));
    ASSERT_TRUE(offline_ready.ok());
    EXPECT_TRUE(offline_ready.value().play_enabled);
    // A new check from OfflineReady is allowed and turns play off.
    const auto checking = offline.transition(LauncherEvent::of(LauncherEventKind::CheckStarted));
    ASSERT_TRUE(checking.ok());
    EXPECT_FALSE(checking.value().play_enabled);
}

// Which events lead out of update_required, and where: a waiting update can be checked again or
// repaired (the engine decides when a repair fits), besides being downloaded or verified.
TEST(LauncherStateMachineTest, UpdateRequiredLeadsOnToACheckARepairOrTheUpdate) {
    // UpdateRequired has exactly these six exits; every other event is refused.
    const std::map<LauncherEventKind, LauncherState> exits{
        {LauncherEventKind::CheckStarted, LauncherState::Checking},
        {LauncherEventKind::DownloadStarted, LauncherState::Downloading},
        {LauncherEventKind::VerificationStarted, LauncherState::Verifying},
        {LauncherEventKind::RepairStarted, LauncherState::Repairing},
        {LauncherEventKind::FatalError, LauncherState::Failed},
        {LauncherEventKind::Blocked, LauncherState::Blocked},
    };
    // Taken from the walk, so the machine reached UpdateRequired by a real sequence of events.
    const LauncherStateMachine waiting = reachable_machines().at(LauncherState::UpdateRequired);
    for (int e = 0; e < kEventCount; ++e) {
        const auto kind = static_cast<LauncherEventKind>(e);
        LauncherStateMachine copy = waiting;
        const auto moved = copy.transition(make_event(kind));
        const auto exit = exits.find(kind);
        ASSERT_EQ(moved.ok(), exit != exits.end()) << launcher_event_name(kind);
        // Refused events leave the machine in UpdateRequired.
        EXPECT_EQ(copy.state(), moved.ok() ? exit->second : LauncherState::UpdateRequired) << launcher_event_name(kind);
    }
}

TEST(LauncherStateMachineTest, TheObserverSeesEveryAllowedMoveAndNoRefusedOne) {
    LauncherStateMachine machine;
    std::vector<LauncherState> seen;
    // The observer receives the new state after each allowed transition, including Checking to
    // Checking.
    machine.set_observer([&seen](LauncherState state) { seen.push_back(state); });
    ASSERT_TRUE(machine.transition(LauncherEvent::of(LauncherEventKind::CheckStarted)).ok());
    ASSERT_TRUE(machine.transition(LauncherEvent::of(LauncherEventKind::CheckStarted)).ok());
    // A refused event is never reported to the observer.
    ASSERT_FALSE(machine.transition(LauncherEvent::of(LauncherEventKind::ApplyStarted)).ok());
    ASSERT_TRUE(machine.transition(LauncherEvent::of(LauncherEventKind::UpdateFound)).ok());
    ASSERT_TRUE(machine.transition(make_event(LauncherEventKind::FatalError)).ok());
    EXPECT_EQ(seen, (std::vector<LauncherState>{LauncherState::Checking, LauncherState::Checking,
                                                LauncherState::UpdateRequired, LauncherState::Failed}));

    // An empty function removes the observer; transitions still succeed but report nothing.
    machine.set_observer({});
    ASSERT_TRUE(machine.transition(LauncherEvent::of(LauncherEventKind::ResetAfterFailure)).ok());
    EXPECT_EQ(seen.size(), 4u);
}

TEST(LauncherStateMachineTest, RefusedEventWithErrorShowsItsDebugText) {
    LauncherStateMachine machine;
    const auto refused = machine.transition(
        LauncherEvent::with_error(LauncherEventKind::VerificationFailed, sample_error("bad \"digest\"")));
    ASSERT_FALSE(refused.ok());
    // The refusal text includes the event's error in debug form, listing every field with inner
    // quotes escaped.
    EXPECT_EQ(refused.error().diagnostic_message,
              "invalid transition from Idle with VerificationFailed(LauncherError { kind: Apply, user_message: "
              "\"Update could not be applied.\", diagnostic_message: \"bad \\\"digest\\\"\", source_message: None, "
              "retryable: false, operation: \"apply.copy\", event_id: None })");
    EXPECT_EQ(machine.state(), LauncherState::Idle);
    // The refused error is not stored.
    EXPECT_FALSE(machine.last_error().has_value());
}

TEST(LauncherStateMachineTest, StateNames) {
    // The plain names are snake_case, while the debug names follow the enum spelling.
    EXPECT_EQ(launcher_state_name(LauncherState::UpdateRequired), "update_required");
    EXPECT_EQ(launcher_state_name(LauncherState::OfflineReady), "offline_ready");
    EXPECT_EQ(launcher_state_debug_name(LauncherState::OfflineReady), "OfflineReady");
    EXPECT_EQ(launcher_event_name(LauncherEventKind::ResetAfterFailure), "ResetAfterFailure");
}

}  // namespace
}  // namespace zorvek::core
