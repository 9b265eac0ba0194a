/*
 * Turns a backend game ticket plus an optional account login into the LaunchContext handed to the
 * game. It copies each field across and narrows the UDP port.
 */
#include "zorvek/launch/ticket_launch_context.hpp"

#include <cstdint>
#include <limits>
#include <utility>

namespace zorvek::launch {

core::CoreResult<LaunchContext> launch_context_from_ticket(const backend::GameTicketCreateResponse& ticket,
                                                           std::optional<std::string> account_login_id) {
    // The port arrives wider than 16 bits: -1 or 70000 is refused as a non-retryable Configuration
    // error, while 7777 passes and is narrowed unchanged.
    if (ticket.udp_port < 0 || ticket.udp_port > std::numeric_limits<std::uint16_t>::max()) {
        return fail(core::new_launcher_error(core::ErrorKind::Configuration, "Servidor retornou uma porta invalida.",
                                             "game ticket UDP port is outside u16 range", false,
                                             "core.game_ticket.validate"));
    }
    LaunchContext context;
    context.ticket_id = ticket.ticket_id;
    context.ticket_secret = ticket.ticket_secret;
    context.server_instance_id = ticket.server_instance_id;
    context.host = ticket.host;
    context.udp_port = static_cast<std::uint16_t>(ticket.udp_port);
    context.protocol_version = ticket.protocol_version;
    context.expires_at_utc = ticket.expires_at_utc;
    context.account_login_id = std::move(account_login_id);
    return context;
}

}  // namespace zorvek::launch
