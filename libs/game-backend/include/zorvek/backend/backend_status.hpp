#pragma once

// What the front end is shown of the backend: the signed-in session without its tokens, and the
// backend's liveness, readiness and version (or why the version could not be had).

#include <optional>
#include <string>

#include "zorvek/backend/records.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::backend {

struct AuthSessionStatus {
    bool authenticated = false;
    std::optional<AuthAccountResponse> account;
    std::optional<std::string> access_token_expires_at_utc;
    std::optional<std::string> refresh_token_expires_at_utc;

    friend bool operator==(const AuthSessionStatus&, const AuthSessionStatus&) = default;
};

// The view of a signed-in session: the account and the two expiry texts; never a token.
AuthSessionStatus auth_session_status_from_token(const AuthTokenResponse& session);

struct CoreStatus {
    // The base URL without the "/" at its end.
    std::string base_url;
    bool live = false;
    bool ready = false;
    // Exactly one of the two is present.
    std::optional<SystemVersionResponse> version;
    std::optional<CoreStatusError> error;

    friend bool operator==(const CoreStatus&, const CoreStatus&) = default;
};

// {"authenticated":...,"account":...,"accessTokenExpiresAtUtc":...,"refreshTokenExpiresAtUtc":...};
// absent values as null.
void serialize_auth_session_status(json::Writer& writer, const AuthSessionStatus& status);
// {"baseUrl":...,"live":...,"ready":...,"version":...,"error":...}; absent values as null.
void serialize_core_status(json::Writer& writer, const CoreStatus& status);

}  // namespace zorvek::backend
