#pragma once

// The errors of requests to the update server.

#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/http/transfer_error.hpp"

namespace zorvek::update {

// A request that got no answer, or whose body could not be read or written: UPDATE_SERVER_UNAVAILABLE
// "Update server request failed.", retryable, operation "http.request", the client's text as source.
core::LauncherError map_update_http_error(const http::TransferError& error);

// An answer with a status the operation does not accept: UPDATE_SERVER_UNAVAILABLE "Update server
// returned an error.", diagnostic "HTTP status {status}", retryable, with the operation's code
// ("http.get", "http.head" or "http.download").
core::LauncherError update_http_status_error(int status, std::string_view operation);

}  // namespace zorvek::update
