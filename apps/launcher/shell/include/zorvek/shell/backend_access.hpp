#pragma once

// How the account and launch commands reach the game backend: the mode the environment names, a fresh
// client for each command, and the texts of the backend's failures.

#include <string>
#include <string_view>

#include "zorvek/backend/core_api_client.hpp"
#include "zorvek/common/result.hpp"
#include "zorvek/core/error.hpp"

namespace zorvek::shell {

// The answer of a sign-out whose local session is gone but whose backend could not be told; the
// backend's failure text follows it.
inline constexpr std::string_view kSignedOutLocallyText = "Sessão local encerrada, mas o backend não foi avisado: ";

// Production unless ZORVEK_LAUNCHER_DEV_CORE_API is switched on; read afresh at every call.
bool backend_production_mode();

// The record of a failure of the backend client for the page: its code and the client's own Portuguese
// message (the one the backend's error code chose, such as "Login ou senha inválidos."), so a wrong
// password is never reported as an unavailable update server.
core::LauncherErrorDto backend_error_record(const core::LauncherError& error);

// The text of a failure of the backend client: failure_text of its record.
std::string backend_error_text(const core::LauncherError& error);

// Whether the backend itself turned the request down (an answer with a client error status other than
// 429), as opposed to not being reached, answering with a server error, or answering unreadably. Those
// are the backend client's only non-retryable UPDATE_SERVER_UNAVAILABLE errors.
bool backend_refused(const core::LauncherError& error);

// A client in the mode of the environment, or its failure as text.
zorvek::Result<backend::CoreApiClient, std::string> make_backend_client();

}  // namespace zorvek::shell
