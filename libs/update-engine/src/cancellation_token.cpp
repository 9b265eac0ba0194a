/*
 * Turns a cancellation token into launcher errors and into file hashers. `ensure_not_cancelled`
 * fails with an UpdatePlanning error naming the operation once the token is set. A watch's hasher
 * carries its own copy of the watch, so the token can be checked while hashing runs.
 */
#include "zorvek/update/cancellation_token.hpp"

namespace zorvek::update {

core::LauncherError cancelled_error(std::string_view operation) {
    return core::new_launcher_error(core::ErrorKind::UpdatePlanning, "Update operation was cancelled.",
                                    "operation cancelled through cancellation token", true, operation);
}

core::CoreResult<void> ensure_not_cancelled(const CancellationToken& token, std::string_view operation) {
    if (token.is_cancelled()) {
        return fail(cancelled_error(operation));
    }
    return success<core::LauncherError>();
}

core::FileHasher CancellationWatch::hasher() const {
    // The lambda captures a copy of the watch, so the hasher can outlive the watch object it came
    // from.
    return core::FileHasher([watch = *this] { return watch.check(); });
}

core::FileHasher watched_hasher(const std::optional<CancellationWatch>& watch) {
    // The watch's check is attached only when a watch is present; otherwise a default-constructed
    // hasher is returned.
    return watch ? watch->hasher() : core::FileHasher();
}

}  // namespace zorvek::update
