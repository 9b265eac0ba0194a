#pragma once

// The backend operations behind the shell's commands: sign-in, registration, refresh, sign-out, game
// tickets, the server directory and the backend's status. Each builds on a fresh CoreApiClient, makes
// its requests on the calling thread and keeps nothing.

#include <string_view>

#include "zorvek/backend/backend_status.hpp"
#include "zorvek/backend/core_api_client.hpp"
#include "zorvek/backend/records.hpp"
#include "zorvek/core/error.hpp"

namespace zorvek::backend {

// The credential rules first (nothing is sent when they fail), then POST api/v1/auth/login.
core::CoreResult<AuthTokenResponse> request_login(const CoreApiClient& client, std::string_view login_id,
                                                  std::string_view password);
// The credential rules first, then POST api/v1/auth/register.
core::CoreResult<AuthTokenResponse> request_registration(const CoreApiClient& client, std::string_view login_id,
                                                         std::string_view password);
core::CoreResult<AuthTokenResponse> request_token_refresh(const CoreApiClient& client, std::string_view refresh_token);
// Only a 204 answer signs out; any other status is E1 with the operation "core.auth.logout".
core::CoreResult<void> request_logout(const CoreApiClient& client, std::string_view refresh_token);
// A ticket for a server and channel, with the session's "{tokenType} {accessToken}" as Authorization;
// the reply must carry six non-blank texts and a UDP port from 1 to 65535.
core::CoreResult<GameTicketCreateResponse> request_game_ticket(const CoreApiClient& client,
                                                               const AuthTokenResponse& session,
                                                               std::string_view server_id, std::string_view channel_id);
core::CoreResult<ServerDirectoryResponse> fetch_server_directory(const CoreApiClient& client);
// Liveness, readiness and version, always in that order; never fails.
CoreStatus fetch_core_status(const CoreApiClient& client);

}  // namespace zorvek::backend
