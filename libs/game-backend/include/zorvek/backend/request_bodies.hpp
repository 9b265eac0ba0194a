#pragma once

// The JSON bodies the launcher sends to the backend, and the credential rules checked before any
// request: each body one compact object, members in a fixed order, values exactly as given.

#include <string>
#include <string_view>

#include "zorvek/core/error.hpp"

namespace zorvek::backend {

// Login ID: no white space at either end, 3 to 24 bytes, ASCII letters, digits and "_" only; password:
// 10 to 128 bytes. CONFIGURATION errors with the operation "core.auth.validate".
core::CoreResult<void> validate_login_credentials(std::string_view login_id, std::string_view password);

// {"loginId":...,"password":...}. A text that is not UTF-8 cannot be written as JSON and fails with
// "Requisicao local invalida." (operation "core.post"); so do the other bodies.
core::CoreResult<std::string> credentials_body(std::string_view login_id, std::string_view password);
// {"refreshToken":...}
core::CoreResult<std::string> refresh_body(std::string_view refresh_token);
// {"serverId":...,"channelId":...}
core::CoreResult<std::string> ticket_body(std::string_view server_id, std::string_view channel_id);

}  // namespace zorvek::backend
