#pragma once

// Renewing the signed-in session with its refresh token: what refresh_auth_session does, and what an
// online launch does when the backend no longer takes the session's access token.

#include <string>
#include <string_view>
#include <variant>

#include "zorvek/backend/core_api_client.hpp"
#include "zorvek/backend/records.hpp"
#include "zorvek/common/result.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/shell/session_access.hpp"

namespace zorvek::shell {

// Why the session was not renewed: the backend client's failure, or the text of the session lock a
// holder left poisoned (kSessionStoreFailure, kSessionClearFailure).
using SessionRenewalFailure = std::variant<core::LauncherError, std::string>;

// Sends `refresh_token` to the backend with `client`, no lock held while it is asked. A new session
// replaces whatever the slot holds and is returned. The slot is emptied only when the backend refused
// the refresh token: an unreachable backend or an unreadable reply says nothing about the token, and
// signing the player out then would lose a session that still works.
zorvek::Result<backend::AuthTokenResponse, SessionRenewalFailure> renew_session(
    SessionSlot<backend::AuthTokenResponse>& slot, const backend::CoreApiClient& client,
    std::string_view refresh_token);

// A command's answer to a failed renewal: the backend's failure in its own words, or the lock's text.
std::string renewal_failure_text(const SessionRenewalFailure& failure);

}  // namespace zorvek::shell
