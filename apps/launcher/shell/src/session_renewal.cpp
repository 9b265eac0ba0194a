/*
 * Renews a signed-in session with its refresh token. On success the new tokens are stored in the
 * slot. On failure the slot is cleared only when the backend refused the token.
 * renewal_failure_text turns either kind of failure into the text shown.
 */
#include "zorvek/shell/session_renewal.hpp"

#include <utility>

#include "zorvek/backend/backend_operations.hpp"
#include "zorvek/shell/backend_access.hpp"

namespace zorvek::shell {

zorvek::Result<backend::AuthTokenResponse, SessionRenewalFailure> renew_session(
    SessionSlot<backend::AuthTokenResponse>& slot, const backend::CoreApiClient& client,
    std::string_view refresh_token) {
    auto renewed = backend::request_token_refresh(client, refresh_token);
    if (!renewed.ok()) {
        // Only a refusal ends the session; an unreachable or failing backend leaves the slot as it
        // was. If clearing fails, that failure is returned in place of the refusal.
        if (backend_refused(renewed.error())) {
            auto cleared = clear_session(slot);
            if (!cleared.ok()) {
                return std::move(cleared).failure();
            }
        }
        return std::move(renewed).failure();
    }
    // A renewal the slot cannot store is reported as a failure, even though the backend answered.
    auto stored = store_session(slot, renewed.value());
    if (!stored.ok()) {
        return std::move(stored).failure();
    }
    return std::move(renewed).value();
}

// The failure holds either a backend error, rendered through backend_error_text, or a ready-made
// text.
std::string renewal_failure_text(const SessionRenewalFailure& failure) {
    if (const auto* error = std::get_if<core::LauncherError>(&failure)) {
        return backend_error_text(*error);
    }
    return std::get<std::string>(failure);
}

}  // namespace zorvek::shell
