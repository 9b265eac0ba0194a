/*
 * Writes the backend's records back out as JSON objects whose keys match the field names the
 * readers require. Each serializer opens an object, writes its members in a fixed order and nests
 * other serializers for embedded records. A directory response therefore becomes an object holding
 * an array of entry objects, each with region, server and channel objects inside.
 */
#include "zorvek/backend/records.hpp"

namespace zorvek::backend {

namespace {

// Writes one string member, emitting the key and its value as a pair so the writer's object stays
// well formed.
void text_member(json::Writer& writer, std::string_view key, std::string_view value) {
    writer.key(key);
    writer.string(value);
}

}  // namespace

// The 32-bit port is widened for the writer's 64-bit integer call, which loses nothing: 7777 is
// written as 7777.
void write_udp_port_field(json::Writer& writer, std::int32_t udp_port) {
    writer.key("udpPort");
    writer.i64(udp_port);
}

void serialize_region_response(json::Writer& writer, const RegionResponse& record) {
    writer.begin_object();
    text_member(writer, "regionId", record.region_id);
    text_member(writer, "regionName", record.region_name);
    writer.end_object();
}

void serialize_server_response(json::Writer& writer, const ServerResponse& record) {
    writer.begin_object();
    text_member(writer, "serverId", record.server_id);
    text_member(writer, "serverName", record.server_name);
    writer.end_object();
}

void serialize_channel_response(json::Writer& writer, const ChannelResponse& record) {
    writer.begin_object();
    text_member(writer, "channelId", record.channel_id);
    text_member(writer, "channelName", record.channel_name);
    writer.end_object();
}

// Keys come out as region, server, channel, status, host, udpPort and protocolVersion, the same
// set deserialize_server_directory_entry requires.
void serialize_server_directory_entry(json::Writer& writer, const ServerDirectoryEntryResponse& record) {
    writer.begin_object();
    writer.key("region");
    serialize_region_response(writer, record.region);
    writer.key("server");
    serialize_server_response(writer, record.server);
    writer.key("channel");
    serialize_channel_response(writer, record.channel);
    text_member(writer, "status", record.status);
    text_member(writer, "host", record.host);
    write_udp_port_field(writer, record.udp_port);
    text_member(writer, "protocolVersion", record.protocol_version);
    writer.end_object();
}

// An empty server list still writes servers as an empty array.
void serialize_server_directory_response(json::Writer& writer, const ServerDirectoryResponse& record) {
    writer.begin_object();
    writer.key("servers");
    writer.begin_array();
    for (const auto& entry : record.servers) {
        serialize_server_directory_entry(writer, entry);
    }
    writer.end_array();
    writer.end_object();
}

void serialize_auth_account_response(json::Writer& writer, const AuthAccountResponse& record) {
    writer.begin_object();
    text_member(writer, "accountId", record.account_id);
    text_member(writer, "loginId", record.login_id);
    text_member(writer, "status", record.status);
    writer.end_object();
}

void serialize_system_version_response(json::Writer& writer, const SystemVersionResponse& record) {
    writer.begin_object();
    text_member(writer, "serviceName", record.service_name);
    text_member(writer, "applicationVersion", record.application_version);
    text_member(writer, "environment", record.environment);
    text_member(writer, "apiContractVersion", record.api_contract_version);
    text_member(writer, "serverTimeUtc", record.server_time_utc);
    writer.end_object();
}

// Writes only the code and message of a core status error.
void serialize_core_status_error(json::Writer& writer, const CoreStatusError& record) {
    writer.begin_object();
    text_member(writer, "code", record.code);
    text_member(writer, "message", record.message);
    writer.end_object();
}

}  // namespace zorvek::backend
