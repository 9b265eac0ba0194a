#pragma once

// What each operation of the engine that the launcher starts (the check, the download, the apply, the
// repair) does around its own work, so that no failure leaves the engine telling of work that no longer
// runs: neither a launcher state of a running operation nor a history row that stays "started".

#include <type_traits>
#include <utility>

#include "zorvek/core/error.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// The error with which history rows that were left "started" are finished.
core::LauncherError unfinished_history_error();

// Finishes the history rows left "started" by operations that ended without finishing them (a finishing
// write that failed, a crash): an apply whose release is installed since it began as "applied", every
// other row as "failed" with unfinished_history_error. Call it only while no operation runs. A failure to
// write is dropped: the rows stay for the next call.
void fail_unfinished_history(const UpdateService& service);

// Whether the state machine's state is one of a running operation: checking, downloading, verifying,
// applying or repairing.
bool is_working_state(core::LauncherState state) noexcept;

// After a failed operation: when the machine still rests in a working state, FatalError with a copy of
// `error` moves it to `failed`, from where a retry, a check, a repair and an update all start again.
void leave_working_state(UpdateService& service, const core::LauncherError& error);

// Runs `body` (giving a core::CoreResult) as one operation of the engine. When no other operation holds
// the engine, the history rows left "started" are failed first, and a failure of `body` leaves no
// working state behind (leave_working_state). While another operation holds it (its guard then refuses
// `body`), `body` runs alone, so the running operation's state and rows are left to it.
template <class Body>
std::invoke_result_t<Body&> run_engine_operation(UpdateService& service, Body&& body) {
    if (service.active_operation()) {
        return body();
    }
    fail_unfinished_history(service);
    auto outcome = body();
    if (!outcome.ok()) {
        leave_working_state(service, outcome.error());
    }
    return outcome;
}

}  // namespace zorvek::update
