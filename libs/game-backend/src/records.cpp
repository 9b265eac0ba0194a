/*
 * Reads the backend's JSON replies into the records the launcher uses. Each reader binds its Field
 * table to the members of a fresh record, lets read_backend_record fill them, and returns the
 * record only if every field was read. Nested records and the server list reuse the same source
 * readers through into and read_array. The deserialize functions that take a body wrap those
 * readers in read_document, so a reply must be one whole document, while the source forms serve as
 * parts of a larger one.
 */
#include "zorvek/backend/records.hpp"

#include <span>

#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"

namespace zorvek::backend {

namespace {

using json::Field;
using json::into;
using json::Presence;
using json::read_string;

// Every record of the backend: every key required, unknown keys skipped, and an array form that must
// end after its last value.
json::Result<void> read_backend_record(json::Source& source, std::string_view name, std::span<const Field> fields) {
    json::RecordOptions options;
    options.extra_values = json::ExtraValues::TrailingCharacters;
    return json::read_record(source, name, fields, options);
}

// Builds a required string field that writes straight into target, so target must outlive the
// read.
Field text(std::string_view name, std::string& target) { return {name, Presence::Required, into(target, read_string)}; }

// Read is called with the document's source and its result is returned unchanged, so the error of
// whichever field failed reaches the caller.
template <class T, class Read>
json::Result<T> read_whole_body(std::string_view body, Read read) {
    return json::read_document(body, [&](json::Source& source) { return read(source); });
}

}  // namespace

json::Result<AuthAccountResponse> deserialize_auth_account_response(json::Source& source) {
    AuthAccountResponse record;
    // The Field entries hold references into record, which is returned only after
    // read_backend_record succeeds; on the first error ZORVEK_TRY returns that error and the
    // partly filled record is dropped.
    const Field fields[] = {
        text("accountId", record.account_id),
        text("loginId", record.login_id),
        text("status", record.status),
    };
    ZORVEK_TRY(read_backend_record(source, "AuthAccountResponse", fields));
    return record;
}

json::Result<AuthTokenResponse> read_auth_token_response(json::Source& source) {
    AuthTokenResponse record;
    // The account is a nested object read under the same record rules, so a token reply whose
    // account lacks accountId fails as a whole.
    const Field fields[] = {
        {"account", Presence::Required, into(record.account, deserialize_auth_account_response)},
        text("tokenType", record.token_type),
        text("accessToken", record.access_token),
        text("accessTokenExpiresAtUtc", record.access_token_expires_at_utc),
        text("refreshToken", record.refresh_token),
        text("refreshTokenExpiresAtUtc", record.refresh_token_expires_at_utc),
    };
    ZORVEK_TRY(read_backend_record(source, "AuthTokenResponse", fields));
    return record;
}

json::Result<GameTicketCreateResponse> read_game_ticket_response(json::Source& source) {
    GameTicketCreateResponse record;
    // udpPort is the only member not read as a string; json::read_i32 fills the 32-bit port.
    const Field fields[] = {
        text("ticketId", record.ticket_id),
        text("ticketSecret", record.ticket_secret),
        text("expiresAtUtc", record.expires_at_utc),
        text("serverInstanceId", record.server_instance_id),
        text("host", record.host),
        {"udpPort", Presence::Required, into(record.udp_port, json::read_i32)},
        text("protocolVersion", record.protocol_version),
    };
    ZORVEK_TRY(read_backend_record(source, "GameTicketCreateResponse", fields));
    return record;
}

json::Result<SystemVersionResponse> read_system_version_response(json::Source& source) {
    SystemVersionResponse record;
    const Field fields[] = {
        text("serviceName", record.service_name),
        text("applicationVersion", record.application_version),
        text("environment", record.environment),
        text("apiContractVersion", record.api_contract_version),
        text("serverTimeUtc", record.server_time_utc),
    };
    ZORVEK_TRY(read_backend_record(source, "SystemVersionResponse", fields));
    return record;
}

json::Result<RegionResponse> deserialize_region_response(json::Source& source) {
    RegionResponse record;
    const Field fields[] = {text("regionId", record.region_id), text("regionName", record.region_name)};
    ZORVEK_TRY(read_backend_record(source, "RegionResponse", fields));
    return record;
}

json::Result<ServerResponse> deserialize_server_response(json::Source& source) {
    ServerResponse record;
    const Field fields[] = {text("serverId", record.server_id), text("serverName", record.server_name)};
    ZORVEK_TRY(read_backend_record(source, "ServerResponse", fields));
    return record;
}

json::Result<ChannelResponse> deserialize_channel_response(json::Source& source) {
    ChannelResponse record;
    const Field fields[] = {text("channelId", record.channel_id), text("channelName", record.channel_name)};
    ZORVEK_TRY(read_backend_record(source, "ChannelResponse", fields));
    return record;
}

json::Result<ServerDirectoryEntryResponse> deserialize_server_directory_entry(json::Source& source) {
    ServerDirectoryEntryResponse record;
    // Region, server and channel are nested objects, each read by its own source reader under the
    // same record rules.
    const Field fields[] = {
        {"region", Presence::Required, into(record.region, deserialize_region_response)},
        {"server", Presence::Required, into(record.server, deserialize_server_response)},
        {"channel", Presence::Required, into(record.channel, deserialize_channel_response)},
        text("status", record.status),
        text("host", record.host),
        {"udpPort", Presence::Required, into(record.udp_port, json::read_i32)},
        text("protocolVersion", record.protocol_version),
    };
    ZORVEK_TRY(read_backend_record(source, "ServerDirectoryEntryResponse", fields));
    return record;
}

json::Result<ServerDirectoryResponse> read_server_directory_response(json::Source& source) {
    ServerDirectoryResponse record;
    // Each array element is read as a directory entry, so one entry that breaks its record rules
    // fails the whole directory.
    const Field fields[] = {
        {"servers", Presence::Required,
         into(record.servers,
              [](json::Source& entries) { return json::read_array(entries, deserialize_server_directory_entry); })},
    };
    ZORVEK_TRY(read_backend_record(source, "ServerDirectoryResponse", fields));
    return record;
}

// parse_auth_token_reply passes this to read_backend_reply as the body reader for token replies.
json::Result<AuthTokenResponse> deserialize_auth_token_response(std::string_view body) {
    return read_whole_body<AuthTokenResponse>(body, read_auth_token_response);
}

json::Result<GameTicketCreateResponse> deserialize_game_ticket_response(std::string_view body) {
    return read_whole_body<GameTicketCreateResponse>(body, read_game_ticket_response);
}

json::Result<SystemVersionResponse> deserialize_system_version_response(std::string_view body) {
    return read_whole_body<SystemVersionResponse>(body, read_system_version_response);
}

json::Result<ServerDirectoryResponse> deserialize_server_directory_response(std::string_view body) {
    return read_whole_body<ServerDirectoryResponse>(body, read_server_directory_response);
}

}  // namespace zorvek::backend
