#pragma once

// The launch context of an online launch, made from the game ticket the backend issued for it.

#include <optional>
#include <string>

#include "zorvek/backend/records.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/launch/launch_context.hpp"

namespace zorvek::launch {

// The ticket's texts as received, its UDP port as an unsigned 16-bit number, and the login ID of the
// signed-in account. A port outside 0 to 65535 is CONFIGURATION "Servidor retornou uma porta invalida."
// (operation "core.game_ticket.validate", not retryable).
core::CoreResult<LaunchContext> launch_context_from_ticket(const backend::GameTicketCreateResponse& ticket,
                                                           std::optional<std::string> account_login_id);

}  // namespace zorvek::launch
