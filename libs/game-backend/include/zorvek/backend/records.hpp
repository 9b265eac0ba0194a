#pragma once

// The game backend's answers as records: one reader per record (object or positional array form, every
// key required, unknown keys skipped) and the compact writers that pass them on to the front end.
// The readers check only the JSON shape and types; every text is kept exactly as received.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::backend {

struct AuthAccountResponse {
    std::string account_id;
    std::string login_id;
    std::string status;

    friend bool operator==(const AuthAccountResponse&, const AuthAccountResponse&) = default;
};

// The answer of sign-in, registration and refresh; also the signed-in session the shell keeps in memory.
struct AuthTokenResponse {
    AuthAccountResponse account;
    std::string token_type;
    std::string access_token;
    std::string access_token_expires_at_utc;
    std::string refresh_token;
    std::string refresh_token_expires_at_utc;

    friend bool operator==(const AuthTokenResponse&, const AuthTokenResponse&) = default;
};

struct GameTicketCreateResponse {
    std::string ticket_id;
    std::string ticket_secret;
    std::string expires_at_utc;
    std::string server_instance_id;
    std::string host;
    std::int32_t udp_port = 0;
    std::string protocol_version;

    friend bool operator==(const GameTicketCreateResponse&, const GameTicketCreateResponse&) = default;
};

struct SystemVersionResponse {
    std::string service_name;
    std::string application_version;
    std::string environment;
    std::string api_contract_version;
    std::string server_time_utc;

    friend bool operator==(const SystemVersionResponse&, const SystemVersionResponse&) = default;
};

struct RegionResponse {
    std::string region_id;
    std::string region_name;

    friend bool operator==(const RegionResponse&, const RegionResponse&) = default;
};

struct ServerResponse {
    std::string server_id;
    std::string server_name;

    friend bool operator==(const ServerResponse&, const ServerResponse&) = default;
};

struct ChannelResponse {
    std::string channel_id;
    std::string channel_name;

    friend bool operator==(const ChannelResponse&, const ChannelResponse&) = default;
};

struct ServerDirectoryEntryResponse {
    RegionResponse region;
    ServerResponse server;
    ChannelResponse channel;
    std::string status;
    std::string host;
    std::int32_t udp_port = 0;
    std::string protocol_version;

    friend bool operator==(const ServerDirectoryEntryResponse&, const ServerDirectoryEntryResponse&) = default;
};

struct ServerDirectoryResponse {
    std::vector<ServerDirectoryEntryResponse> servers;

    friend bool operator==(const ServerDirectoryResponse&, const ServerDirectoryResponse&) = default;
};

// Why the backend's version could not be had: the error kind's code and the error's user message.
struct CoreStatusError {
    std::string code;
    std::string message;

    friend bool operator==(const CoreStatusError&, const CoreStatusError&) = default;
};

// Readers of a whole response body: only white space may follow the record.
json::Result<AuthTokenResponse> deserialize_auth_token_response(std::string_view body);
json::Result<GameTicketCreateResponse> deserialize_game_ticket_response(std::string_view body);
json::Result<SystemVersionResponse> deserialize_system_version_response(std::string_view body);
json::Result<ServerDirectoryResponse> deserialize_server_directory_response(std::string_view body);

// Readers of a value at the source's position.
json::Result<AuthTokenResponse> read_auth_token_response(json::Source& source);
json::Result<AuthAccountResponse> deserialize_auth_account_response(json::Source& source);
json::Result<GameTicketCreateResponse> read_game_ticket_response(json::Source& source);
json::Result<SystemVersionResponse> read_system_version_response(json::Source& source);
json::Result<ServerDirectoryResponse> read_server_directory_response(json::Source& source);
json::Result<ServerDirectoryEntryResponse> deserialize_server_directory_entry(json::Source& source);
json::Result<RegionResponse> deserialize_region_response(json::Source& source);
json::Result<ServerResponse> deserialize_server_response(json::Source& source);
json::Result<ChannelResponse> deserialize_channel_response(json::Source& source);

// Writers: each writes one object, members in declared order, into a writer (compact for the front end).
void serialize_region_response(json::Writer& writer, const RegionResponse& record);
void serialize_server_response(json::Writer& writer, const ServerResponse& record);
void serialize_channel_response(json::Writer& writer, const ChannelResponse& record);
void serialize_server_directory_entry(json::Writer& writer, const ServerDirectoryEntryResponse& record);
// The whole directory: {"servers":[...]} with the entries in list order.
void serialize_server_directory_response(json::Writer& writer, const ServerDirectoryResponse& record);
void serialize_auth_account_response(json::Writer& writer, const AuthAccountResponse& record);
void serialize_system_version_response(json::Writer& writer, const SystemVersionResponse& record);
void serialize_core_status_error(json::Writer& writer, const CoreStatusError& record);

// One "udpPort" member of the object being written: the key, then the signed value in decimal.
void write_udp_port_field(json::Writer& writer, std::int32_t udp_port);

}  // namespace zorvek::backend
