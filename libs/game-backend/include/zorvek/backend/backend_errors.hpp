#pragma once

// The failures of the backend client, with the Portuguese texts the player sees and the operation codes
// that name where they arose.

#include <optional>
#include <string>
#include <string_view>

#include "zorvek/core/error.hpp"

namespace zorvek::backend {

inline constexpr std::string_view kOperationBaseUrl = "core.base_url";
inline constexpr std::string_view kOperationOrigin = "core.origin";
inline constexpr std::string_view kOperationUrl = "core.url";
inline constexpr std::string_view kOperationClient = "core.client";
inline constexpr std::string_view kOperationPost = "core.post";
inline constexpr std::string_view kOperationGet = "core.get";
inline constexpr std::string_view kOperationLogout = "core.auth.logout";
inline constexpr std::string_view kOperationCredentials = "core.auth.validate";
inline constexpr std::string_view kOperationTicketCheck = "core.game_ticket.validate";

inline constexpr std::string_view kLocalConfigurationInvalid = "Configuração local inválida.";
inline constexpr std::string_view kBackendUnavailable = "API do jogo indisponivel.";

// CONFIGURATION "Configuração local inválida." with the diagnostic, not retryable.
core::LauncherError local_configuration_error(std::string_view diagnostic, std::string_view operation);

// The HTTP client could not be built (retryable).
core::LauncherError client_build_error(std::string source_text);

// The prepared request cannot be sent as it is (a header value HTTP does not allow); nothing was sent.
core::LauncherError request_not_prepared_error(std::string_view operation);

// No response, or the reply body could not be read: "API do jogo indisponivel.", retryable, with the
// transport's own text as source message.
core::LauncherError backend_transport_error(std::string_view operation, std::string source_text);

// A 2xx reply whose body is not the expected record, with the JSON reader's text as source message.
core::LauncherError invalid_reply_error(std::string_view operation, std::string source_text);

// The request body could not be written.
core::LauncherError request_body_error(std::string source_text);

// What an error reply says: the backend's code ("backend_error" when it gives none) and its title or
// detail ("Local backend returned an error." when it gives neither).
struct BackendErrorBody {
    std::string code;
    std::string message;

    friend bool operator==(const BackendErrorBody&, const BackendErrorBody&) = default;
};

// Reads an error reply's body; an absent (unreadable) body, one that is not JSON and one that is not a
// JSON object give the defaults.
BackendErrorBody read_backend_error_body(std::optional<std::string_view> body);

// The player's message for a backend error code, compared exactly.
std::string_view backend_code_user_message(std::string_view code);

// The backend answered with an error status: UPDATE_SERVER_UNAVAILABLE with the message of its code,
// diagnostic "HTTP {status}: {message} ({code})", retryable for 429 and 500 to 599.
core::LauncherError backend_status_error(long status, const BackendErrorBody& body, std::string_view operation);

// Whether the error is the backend's answer 401: it did not take the credentials the request carried
// (for a game ticket, the session's access token). Read from the diagnostic of backend_status_error.
bool backend_answered_unauthorized(const core::LauncherError& error);

}  // namespace zorvek::backend
