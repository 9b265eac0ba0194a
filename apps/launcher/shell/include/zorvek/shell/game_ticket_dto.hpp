#pragma once

// The game ticket as the page sees it: the backend's ticket without its secret, which stays in memory
// and in the game's launch-context file only.

#include <cstdint>
#include <string>

#include "zorvek/backend/records.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::shell {

struct GameTicketDto {
    std::string ticket_id;
    std::string expires_at_utc;
    std::string server_instance_id;
    std::string host;
    std::int32_t udp_port = 0;
    std::string protocol_version;

    friend bool operator==(const GameTicketDto&, const GameTicketDto&) = default;
};

// Every field of the ticket but `ticket_secret`.
GameTicketDto game_ticket_dto_from(const backend::GameTicketCreateResponse& ticket);

// {"ticketId":...,"expiresAtUtc":...,"serverInstanceId":...,"host":...,"udpPort":...,"protocolVersion":...}
void write_game_ticket_dto(json::Writer& writer, const GameTicketDto& ticket);

}  // namespace zorvek::shell
