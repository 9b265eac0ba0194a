/*
 * Turns core errors into the records and texts shown to the page, and keeps the shared state's
 * busy flag and cancellation. BusyGuard claims an atomic flag only when it was false and clears it
 * when destroyed. Cancel requests carry an AskOrder, and the largest one seen is remembered, so an
 * operation that registers its token later still finds out it was cancelled.
 */
#include "zorvek/shell/launcher_app_state.hpp"

#include <algorithm>

#include "zorvek/update/check_for_updates.hpp"
#include "zorvek/update/repair_game.hpp"

namespace zorvek::shell {

// Starts from the core's DTO and replaces the message only for the two update operations that have
// their own text; every other error keeps the core's message.
core::LauncherErrorDto failure_record(const core::LauncherError& error) {
    core::LauncherErrorDto record = core::to_error_dto(error);
    if (error.operation == update::kRepairWaitsForUpdateOperation) {
        record.message = kRepairWaitsForUpdateText;
    } else if (error.operation == update::kPendingUpdateKeptOperation) {
        record.message = kPendingUpdateKeptText;
    }
    return record;
}

std::string failure_text(const core::LauncherErrorDto& record) { return record.code + ": " + record.message; }

std::string core_error_text(const core::LauncherError& error) { return failure_text(failure_record(error)); }

core::LauncherError poisoned_service_error() {
    return core::new_launcher_error(core::ErrorKind::Internal, "Launcher state could not be accessed.",
                                    "application mutex was poisoned", true, "application.state");
}

// Succeeds only for the caller that flips the flag from false to true. Any caller while it is held
// gets nullopt, which the dispatcher answers with the busy text.
std::optional<BusyGuard> BusyGuard::try_acquire(std::atomic<bool>& flag) noexcept {
    bool expected = false;
    if (!flag.compare_exchange_strong(expected, true, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return std::nullopt;
    }
    return BusyGuard(flag);
}

BusyGuard::~BusyGuard() {
    if (flag_ != nullptr) {
        flag_->store(false, std::memory_order_release);
    }
}

LauncherAppState::LauncherAppState(ServiceBuilder build_service) : build_service_(std::move(build_service)) {}

void LauncherAppState::cancel_running_operation(host::AskOrder asked) {
    const std::lock_guard held(cancellation_mutex_);
    // Keeps the highest order asked so far, so an older cancel that arrives late cannot lower it.
    last_cancel_asked_ = std::max(last_cancel_asked_, asked);
    if (cancellation_) {
        cancellation_->cancel();
    }
}

void LauncherAppState::watch_cancels_from(host::AskOrder asked, const update::CancellationToken& token) {
    // Under the same lock as a cancel, so none can fall between the look and the change.
    const std::lock_guard held(cancellation_mutex_);
    // A cancel asked after this operation marks its token cancelled, and an older one resets it.
    // For an operation asked at 5, a cancel asked at 7 cancels it, while one asked at 3 does not.
    if (last_cancel_asked_ > asked) {
        token.cancel();
    } else {
        token.reset();
    }
}

// From now on cancel_running_operation cancels this token.
void LauncherAppState::keep_cancellation(update::CancellationToken token) {
    const std::lock_guard held(cancellation_mutex_);
    cancellation_ = std::move(token);
}

}  // namespace zorvek::shell
