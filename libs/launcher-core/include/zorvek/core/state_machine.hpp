#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "zorvek/core/error.hpp"

namespace zorvek::core {

enum class LauncherState : std::uint8_t {
    Idle,
    Checking,
    UpdateRequired,
    Downloading,
    Verifying,
    Applying,
    Repairing,
    Ready,
    Launching,
    Failed,
    OfflineReady,
    Blocked,
};

// The written name ("update_required"), carried in JSON.
std::string_view launcher_state_name(LauncherState state) noexcept;
// The name shown in diagnostics ("UpdateRequired").
std::string_view launcher_state_debug_name(LauncherState state) noexcept;

enum class LauncherEventKind : std::uint8_t {
    AppStarted,
    CheckStarted,
    LocalInstallValid,
    UpdateFound,
    NoUpdateFound,
    DownloadStarted,
    DownloadProgress,
    DownloadCompleted,
    VerificationStarted,
    VerificationFailed,
    ApplyStarted,
    ApplySucceeded,
    ApplyFailed,
    RepairStarted,
    RepairSucceeded,
    RepairFailed,
    LaunchRequested,
    LaunchStarted,
    LaunchFailed,
    OfflineButInstallValid,
    FatalError,
    Blocked,
    ResetAfterFailure,
};

// An event that moves the machine; six kinds carry the error that caused them.
class LauncherEvent {
public:
    // Events without a payload. Passing a kind that needs an error is a programming fault.
    static LauncherEvent of(LauncherEventKind kind);
    // Events that carry an error (VerificationFailed, ApplyFailed, RepairFailed, LaunchFailed, FatalError, Blocked).
    static LauncherEvent with_error(LauncherEventKind kind, LauncherError error);

    LauncherEventKind kind() const noexcept { return kind_; }
    const std::optional<LauncherError>& error() const noexcept { return error_; }

private:
    LauncherEvent(LauncherEventKind kind, std::optional<LauncherError> error)
        : kind_(kind), error_(std::move(error)) {}
    LauncherEventKind kind_;
    std::optional<LauncherError> error_;
};

std::string_view launcher_event_name(LauncherEventKind kind) noexcept;
bool launcher_event_carries_error(LauncherEventKind kind) noexcept;
// The event's name, followed for an event with an error by that error's debug text in parentheses.
std::string launcher_event_debug_text(const LauncherEvent& event);

struct LauncherStateSnapshot {
    LauncherState state = LauncherState::Idle;
    bool play_enabled = false;
    std::optional<LauncherError> last_error;
};

// The launcher's finite state machine. Starts in idle with no error; a refused event changes nothing.
class LauncherStateMachine {
public:
    LauncherState state() const noexcept { return state_; }
    const std::optional<LauncherError>& last_error() const noexcept { return last_error_; }

    CoreResult<LauncherStateSnapshot> transition(LauncherEvent event);

    // Called with the new state after every allowed transition, on the thread that made it, until it is
    // replaced (an empty function stops the calls). A copy of the machine calls the same observer.
    using Observer = std::function<void(LauncherState)>;
    void set_observer(Observer observer) { observer_ = std::move(observer); }

private:
    LauncherState state_ = LauncherState::Idle;
    std::optional<LauncherError> last_error_;
    Observer observer_;
};

// The state an event leads to from `from`, or nothing when the table refuses the pair.
std::optional<LauncherState> next_launcher_state(LauncherState from, LauncherEventKind event) noexcept;

}  // namespace zorvek::core
