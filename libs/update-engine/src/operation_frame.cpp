/*
 * Helpers used when an engine operation ends without recording its outcome. One marks history rows
 * still left started as failed, using an Internal error. The other moves the state machine out of
 * a working state with a FatalError event.
 */
#include "zorvek/update/operation_frame.hpp"

#include "zorvek/update/clones.hpp"

namespace zorvek::update {

core::LauncherError unfinished_history_error() {
    return core::new_launcher_error(core::ErrorKind::Internal, "Operation ended before its outcome was recorded.",
                                    "history row was left started by an operation that ended", true,
                                    "history.unfinished");
}

// The result is discarded, so a database failure here never replaces the error that ended the
// operation.
void fail_unfinished_history(const UpdateService& service) {
    (void)service.database().fail_unfinished_history(unfinished_history_error());
}

// Only these five states count as working; every other state returns false.
bool is_working_state(core::LauncherState state) noexcept {
    switch (state) {
        case core::LauncherState::Checking:
        case core::LauncherState::Downloading:
        case core::LauncherState::Verifying:
        case core::LauncherState::Applying:
        case core::LauncherState::Repairing:
            return true;
        default:
            return false;
    }
}

void leave_working_state(UpdateService& service, const core::LauncherError& error) {
    // Outside a working state nothing is sent, so an idle or blocked launcher is not pushed into a
    // fatal error.
    if (is_working_state(service.state_machine().state())) {
        (void)service.state_machine().transition(
            core::LauncherEvent::with_error(core::LauncherEventKind::FatalError, clone_launcher_error(error)));
    }
}

}  // namespace zorvek::update
