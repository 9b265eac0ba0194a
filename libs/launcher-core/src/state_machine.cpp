/*
 * Decides which launcher state follows an event, and keeps the current state together with its
 * last error. Each event kind indexes one rule in kTable, which holds a bit set of the states
 * where the event may occur and the state it leads to. next_launcher_state answers from that rule
 * alone. LauncherStateMachine::transition applies the answer, keeps the error only while the state
 * is failed or blocked, and then tells the observer. The name tables and kTable are indexed by
 * enum value, so their order must follow the enums.
 */
#include "zorvek/core/state_machine.hpp"

#include <array>
#include <cassert>
#include <initializer_list>
#include <string>

namespace zorvek::core {

namespace {

using S = LauncherState;
using E = LauncherEventKind;

// Two spellings for each state: written is the lower-case text that launcher_state_name returns,
// and debug is the one used in transition diagnostics.
struct StateNames {
    std::string_view written;
    std::string_view debug;
};

// Indexed by the state's enum value, so the entry order must match LauncherState; its twelve
// entries match the twelve bits of kEveryState.
constexpr std::array<StateNames, 12> kStateNames{{
    {"idle", "Idle"},
    {"checking", "Checking"},
    {"update_required", "UpdateRequired"},
    {"downloading", "Downloading"},
    {"verifying", "Verifying"},
    {"applying", "Applying"},
    {"repairing", "Repairing"},
    {"ready", "Ready"},
    {"launching", "Launching"},
    {"failed", "Failed"},
    {"offline_ready", "OfflineReady"},
    {"blocked", "Blocked"},
}};

// Indexed by the LauncherEventKind value; it has 23 names, the same count and order as the rules
// in kTable.
constexpr std::array<std::string_view, 23> kEventNames{
    "AppStarted",          "CheckStarted",   "LocalInstallValid",  "UpdateFound",     "NoUpdateFound",
    "DownloadStarted",     "DownloadProgress", "DownloadCompleted", "VerificationStarted", "VerificationFailed",
    "ApplyStarted",        "ApplySucceeded", "ApplyFailed",        "RepairStarted",   "RepairSucceeded",
    "RepairFailed",        "LaunchRequested", "LaunchStarted",     "LaunchFailed",    "OfflineButInstallValid",
    "FatalError",          "Blocked",        "ResetAfterFailure",
};

// Bit set of the states in which an event is allowed.
constexpr std::uint16_t states(std::initializer_list<S> list) {
    std::uint16_t bits = 0;
    for (const S s : list) {
        // A state whose enum value is 3 sets bit 3 (0x0008); a mask fits in 16 bits only while
        // there are at most 16 states.
        bits = static_cast<std::uint16_t>(bits | (1u << static_cast<unsigned>(s)));
    }
    return bits;
}

// Bits 0 through 11 are set, one for each entry of kStateNames; FatalError and Blocked use it so
// they are accepted from any state.
constexpr std::uint16_t kEveryState = 0x0FFF;

// allowed_in holds one bit for each state in which the event is accepted; leads_to may equal the
// current state, as when DownloadProgress keeps Downloading.
struct Rule {
    std::uint16_t allowed_in;
    S leads_to;
};

// One rule per event kind, in enum order. Failed is left only by RepairStarted, ResetAfterFailure
// or Blocked. Blocked is left only by ResetAfterFailure, or by FatalError into Failed.
constexpr std::array<Rule, 23> kTable{{
    /* AppStarted */ {states({S::Idle}), S::Checking},
    // A check while an update waits looks again: a newer release may have come out since.
    /* CheckStarted */ {states({S::Idle, S::Checking, S::UpdateRequired, S::Ready, S::OfflineReady}), S::Checking},
    /* LocalInstallValid */ {states({S::Checking}), S::Ready},
    /* UpdateFound */ {states({S::Checking}), S::UpdateRequired},
    /* NoUpdateFound */ {states({S::Checking}), S::Ready},
    /* DownloadStarted */ {states({S::UpdateRequired}), S::Downloading},
    /* DownloadProgress */ {states({S::Downloading}), S::Downloading},
    /* DownloadCompleted */ {states({S::Downloading}), S::Verifying},
    /* VerificationStarted */ {states({S::UpdateRequired, S::Downloading, S::Verifying}), S::Verifying},
    /* VerificationFailed */ {states({S::Verifying}), S::Failed},
    /* ApplyStarted */ {states({S::Verifying}), S::Applying},
    /* ApplySucceeded */ {states({S::Applying}), S::Ready},
    /* ApplyFailed */ {states({S::Applying}), S::Failed},
    // In update_required the engine starts a repair only when the waiting plan is for the installed
    // release, that is when the check found damaged or missing files and no new release.
    /* RepairStarted */ {states({S::UpdateRequired, S::Ready, S::Failed, S::OfflineReady}), S::Repairing},
    /* RepairSucceeded */ {states({S::Repairing}), S::Ready},
    /* RepairFailed */ {states({S::Repairing}), S::Failed},
    /* LaunchRequested */ {states({S::Ready, S::OfflineReady}), S::Launching},
    /* LaunchStarted */ {states({S::Launching}), S::Launching},
    /* LaunchFailed */ {states({S::Launching}), S::Failed},
    /* OfflineButInstallValid */ {states({S::Checking}), S::OfflineReady},
    /* FatalError */ {kEveryState, S::Failed},
    /* Blocked */ {kEveryState, S::Blocked},
    /* ResetAfterFailure */ {states({S::Failed, S::Blocked}), S::Idle},
}};

// The two states in which transition keeps last_error_ and reports it in the snapshot.
bool holds_error(S state) noexcept { return state == S::Failed || state == S::Blocked; }

}  // namespace

std::string_view launcher_state_name(LauncherState state) noexcept {
    // The array index is not checked, so state must be one of the twelve listed values.
    return kStateNames[static_cast<std::size_t>(state)].written;
}

std::string_view launcher_state_debug_name(LauncherState state) noexcept {
    return kStateNames[static_cast<std::size_t>(state)].debug;
}

std::string_view launcher_event_name(LauncherEventKind kind) noexcept {
    // Unchecked index: kind must be one of the 23 listed event kinds.
    return kEventNames[static_cast<std::size_t>(kind)];
}

// The six kinds that must come with a LauncherError. of and with_error assert against this list in
// debug builds, so each kind pairs with exactly one of the two constructors.
bool launcher_event_carries_error(LauncherEventKind kind) noexcept {
    switch (kind) {
        case E::VerificationFailed:
        case E::ApplyFailed:
        case E::RepairFailed:
        case E::LaunchFailed:
        case E::FatalError:
        case E::Blocked:
            return true;
        default:
            return false;
    }
}

LauncherEvent LauncherEvent::of(LauncherEventKind kind) {
    assert(!launcher_event_carries_error(kind));
    return LauncherEvent(kind, std::nullopt);
}

LauncherEvent LauncherEvent::with_error(LauncherEventKind kind, LauncherError error) {
    assert(launcher_event_carries_error(kind));
    return LauncherEvent(kind, std::move(error));
}

// Gives the event name, followed by the error's debug text in parentheses when the event has one;
// for example ApplyFailed(...), or just AppStarted.
std::string launcher_event_debug_text(const LauncherEvent& event) {
    std::string text(launcher_event_name(event.kind()));
    if (event.error()) {
        text += '(';
        text += launcher_error_debug_text(*event.error());
        text += ')';
    }
    return text;
}

// Tests the bit of from in the event's mask. From Ready, LaunchRequested finds Ready's bit set and
// returns Launching; from Downloading that bit is clear and the result is empty.
std::optional<LauncherState> next_launcher_state(LauncherState from, LauncherEventKind event) noexcept {
    const Rule& rule = kTable[static_cast<std::size_t>(event)];
    if ((rule.allowed_in & (1u << static_cast<unsigned>(from))) == 0) {
        return std::nullopt;
    }
    return rule.leads_to;
}

// A move the table refuses returns an Internal error naming the state and the event, and leaves
// the state, the last error and the observer untouched.
CoreResult<LauncherStateSnapshot> LauncherStateMachine::transition(LauncherEvent event) {
    const auto next = next_launcher_state(state_, event.kind());
    if (!next) {
        std::string diagnostic = "invalid transition from ";
        diagnostic += launcher_state_debug_name(state_);
        diagnostic += " with ";
        diagnostic += launcher_event_debug_text(event);
        return fail(new_launcher_error_with_detail(ErrorKind::Internal, "Launcher state transition is not allowed.",
                                                   std::move(diagnostic), false, "state_machine.transition"));
    }
    // Only an event that carries an error replaces last_error_, so an earlier error is kept until
    // one of these events arrives or the state leaves Failed and Blocked.
    if (event.error()) {
        last_error_ = *event.error();
    }
    state_ = *next;
    LauncherStateSnapshot snapshot;
    snapshot.state = state_;
    // A move out of Failed or Blocked clears the error: after FatalError the snapshot carries it,
    // and ResetAfterFailure into Idle drops it.
    if (holds_error(state_)) {
        snapshot.last_error = last_error_;
    } else {
        last_error_.reset();
    }
    // Play is offered exactly in the two states from which LaunchRequested is allowed.
    snapshot.play_enabled = state_ == S::Ready || state_ == S::OfflineReady;
    // The observer sees the new state after it is stored, including on moves that keep the same
    // state, such as DownloadProgress.
    if (observer_) {
        observer_(state_);
    }
    return snapshot;
}

}  // namespace zorvek::core
