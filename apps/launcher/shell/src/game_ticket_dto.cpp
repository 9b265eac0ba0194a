/*
 * Copies the backend's ticket response field for field into the record the page receives, then
 * writes that record with camelCase keys.
 */
#include "zorvek/shell/game_ticket_dto.hpp"

namespace zorvek::shell {

GameTicketDto game_ticket_dto_from(const backend::GameTicketCreateResponse& ticket) {
    return GameTicketDto{
        .ticket_id = ticket.ticket_id,
        .expires_at_utc = ticket.expires_at_utc,
        .server_instance_id = ticket.server_instance_id,
        .host = ticket.host,
        .udp_port = ticket.udp_port,
        .protocol_version = ticket.protocol_version,
    };
}

// Unlike the other fields, the UDP port's key and value are both written by
// backend::write_udp_port_field, so this object uses the backend's own form for that field.
void write_game_ticket_dto(json::Writer& writer, const GameTicketDto& ticket) {
    writer.begin_object();
    writer.key("ticketId");
    writer.string(ticket.ticket_id);
    writer.key("expiresAtUtc");
    writer.string(ticket.expires_at_utc);
    writer.key("serverInstanceId");
    writer.string(ticket.server_instance_id);
    writer.key("host");
    writer.string(ticket.host);
    backend::write_udp_port_field(writer, ticket.udp_port);
    writer.key("protocolVersion");
    writer.string(ticket.protocol_version);
    writer.end_object();
}

}  // namespace zorvek::shell
