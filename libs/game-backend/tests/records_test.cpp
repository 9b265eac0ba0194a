/*
 * Checks how backend records are read from JSON and written back. Each case feeds a body to a
 * `deserialize_*` reader, and a `show` overload turns the result into one string: the compact
 * writer output or joined fields on success, the reader's formatted error text on failure. That
 * string is compared with the expected text. Readers take each record as an object with keys in
 * any order or as a positional array, skip unknown keys, and report failures with a kind, the key
 * and a line and column. Writers escape exactly the characters JSON requires and leave values such
 * as negative ports unchecked.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zorvek/backend/records.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::backend {
namespace {

// One input body and the exact text that `show` must produce for it.
struct Case {
    std::string_view body;
    std::string_view expected;  // the record's compact form, or the reader's error text
};

// Runs a record's serialize function into a compact writer and returns the JSON text it wrote.
template <class Record, class Write>
std::string written(const Record& record, Write write) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    write(writer, record);
    return out;
}

// The `show` overloads are picked by the result type, so each test can call `show` on any reader's
// result.
std::string show(const json::Result<ServerDirectoryResponse>& read) {
    return read.ok() ? written(read.value(), serialize_server_directory_response) : json::format_error(read.error());
}

std::string show(const json::Result<SystemVersionResponse>& read) {
    return read.ok() ? written(read.value(), serialize_system_version_response) : json::format_error(read.error());
}

// Ticket fields are joined with '|' and not written as JSON. to_string keeps a negative port as it
// is.
std::string show(const json::Result<GameTicketCreateResponse>& read) {
    if (!read.ok()) {
        return json::format_error(read.error());
    }
    const auto& t = read.value();
    return t.ticket_id + "|" + t.ticket_secret + "|" + t.expires_at_utc + "|" + t.server_instance_id + "|" + t.host +
           "|" + std::to_string(t.udp_port) + "|" + t.protocol_version;
}

// The account goes through its own writer, so its compact form shows the key order; the token
// fields follow, joined with '|'.
std::string show(const json::Result<AuthTokenResponse>& read) {
    if (!read.ok()) {
        return json::format_error(read.error());
    }
    const auto& t = read.value();
    return written(t.account, serialize_auth_account_response) + "|" + t.token_type + "|" + t.access_token + "|" +
           t.access_token_expires_at_utc + "|" + t.refresh_token + "|" + t.refresh_token_expires_at_utc;
}

// A full entry with its keys in the writer's order, so reading it and writing it back gives the
// same text.
constexpr std::string_view kEntry =
    R"({"region":{"regionId":"sa","regionName":"South"},"server":{"serverId":"s1","serverName":"Aurora"},)"
    R"("channel":{"channelId":"c1","channelName":"Canal 1"},"status":"online","host":"127.0.0.1",)"
    R"("udpPort":7001,"protocolVersion":"1"})";

TEST(BackendRecords, ServerDirectoryReadsBothFormsAndIgnoresUnknownKeys) {
    const std::string entry(kEntry);
    // Whitespace around the document is accepted. The reader does not check values: port -1 and an
    // empty status are kept.
    const Case cases[] = {
        {R"({"servers":[]})", R"({"servers":[]})"},
        {" \t\r\n{\"servers\":[]}\n ", R"({"servers":[]})"},
        // Shuffled keys, nested records in array form, unknown keys of any depth (repeated too).
        {R"({"extra":{"a":[1,{"b":null}],"c":[[[]]]},"servers":[{"udpPort":-1,"protocolVersion":"2",)"
         R"("channel":["c2","Canal 2"],"host":" h ","status":"","server":["s2","Borealis"],)"
         R"("region":{"regionName":"North","regionId":"na","REGIONID":5},"extra":1,"extra":[true]}],"more":null})",
         R"({"servers":[{"region":{"regionId":"na","regionName":"North"},"server":{"serverId":"s2","serverName":"Borealis"},)"
         R"("channel":{"channelId":"c2","channelName":"Canal 2"},"status":"","host":" h ","udpPort":-1,"protocolVersion":"2"}]})"},
        // The positional form of the whole directory.
        {R"([[]])", R"({"servers":[]})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(deserialize_server_directory_response(c.body)), c.expected) << c.body;
    }
    const std::string one = "{\"servers\":[" + entry + "]}";
    EXPECT_EQ(show(deserialize_server_directory_response(one)), one);
}

// Each column is that of the last character read when the failure was found. An empty body
// therefore reports column 0, and the text after a complete value reports the first extra
// character.
TEST(BackendRecords, ReaderFailuresNameKindKeyAndPlace) {
    const Case directory_cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"null", "invalid type: null, expected struct ServerDirectoryResponse at line 1 column 4"},
        {R"("servers")", "invalid type: string \"servers\", expected struct ServerDirectoryResponse at line 1 column 9"},
        {R"({"servers":null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({})", "missing field `servers` at line 1 column 2"},
        {R"({"Servers":[]})", "missing field `servers` at line 1 column 14"},
        {R"({"servers":[],"servers":[]})", "duplicate field `servers` at line 1 column 24"},
        {R"([])", "invalid length 0, expected struct ServerDirectoryResponse with 1 element at line 1 column 2"},
        {R"([[],[]])", "trailing characters at line 1 column 4"},
        {R"({"servers":[]} x)", "trailing characters at line 1 column 16"},
        {R"({"servers":[]}{})", "trailing characters at line 1 column 15"},
        // One bad entry fails the whole directory, with the entry's own failure.
        {R"({"servers":[{"region":["a"]}]})",
         "invalid length 1, expected struct RegionResponse with 2 elements at line 1 column 27"},
        {R"({"servers":[{"region":["a","b","c"]}]})", "trailing characters at line 1 column 31"},
        {R"({"servers":[{"region":{"regionId":"a","regionId":"a"}}]})",
         "duplicate field `regionId` at line 1 column 49"},
        {R"({"servers":[{"region":{"regionId":"a","regionName":null}}]})",
         "invalid type: null, expected a string at line 1 column 55"},
        {"{\"servers\":[{\"region\":{\"regionId\":\"a\",\n\"regionName\":\"b\"}}]}", "missing field `server` at line 2 column 18"},
        {R"({"servers":[1]})", "invalid type: integer `1`, expected struct ServerDirectoryEntryResponse at line 1 column 13"},
    };
    for (const Case& c : directory_cases) {
        EXPECT_EQ(show(deserialize_server_directory_response(c.body)), c.expected) << c.body;
    }
}

// The reader accepts any signed 32-bit integer. Ranges such as 1 to 65535 are left to the caller.
TEST(BackendRecords, UdpPortIsAnyWholeNumberOfThirtyTwoBits) {
    const std::string_view prefix =
        R"({"ticketId":"t","ticketSecret":"s","expiresAtUtc":"e","serverInstanceId":"i","host":"h","protocolVersion":"1","udpPort":)";
    const Case cases[] = {
        {"0}", "t|s|e|i|h|0|1"},
        {"-1}", "t|s|e|i|h|-1|1"},
        {"70000}", "t|s|e|i|h|70000|1"},
        {"-2147483648}", "t|s|e|i|h|-2147483648|1"},
        {"2147483647}", "t|s|e|i|h|2147483647|1"},
        {"2147483648}", "invalid value: integer `2147483648`, expected i32 at line 1 column 130"},
        {"7.0}", "invalid type: floating point `7.0`, expected i32 at line 1 column 123"},
        {"7e0}", "invalid type: floating point `7e0`, expected i32 at line 1 column 123"},
        {"\"7\"}", "invalid type: string \"7\", expected i32 at line 1 column 123"},
        {"null}", "invalid type: null, expected i32 at line 1 column 124"},
    };
    for (const Case& c : cases) {
        const std::string body = std::string(prefix) + std::string(c.body);
        EXPECT_EQ(show(deserialize_game_ticket_response(body)), c.expected) << body;
    }
}

TEST(BackendRecords, GameTicketAndTokenPositionalForms) {
    // A positional record needs exactly its field count. One element too few gives "invalid
    // length"; one too many gives trailing characters at the comma before the extra element.
    const Case ticket_cases[] = {
        {R"(["t","s","e","i","h",1,"p"])", "t|s|e|i|h|1|p"},
        {R"(["t","s","e","i","h",1])",
         "invalid length 6, expected struct GameTicketCreateResponse with 7 elements at line 1 column 23"},
        {R"(["t","s","e","i","h",1,"p",null])", "trailing characters at line 1 column 27"},
        {R"({"ticketId":"t","ticketSecret":"s","expiresAtUtc":"e","serverInstanceId":"i","host":"h","udpport":1,"protocolVersion":"p"})",
         "missing field `udpPort` at line 1 column 122"},
    };
    for (const Case& c : ticket_cases) {
        EXPECT_EQ(show(deserialize_game_ticket_response(c.body)), c.expected) << c.body;
    }
    const Case token_cases[] = {
        {R"({"refreshTokenExpiresAtUtc":"r2","refreshToken":"r","accessTokenExpiresAtUtc":"a2","accessToken":"a",)"
         R"("tokenType":"Bearer","account":{"status":"active","loginId":"abc","accountId":"42"}})",
         R"({"accountId":"42","loginId":"abc","status":"active"}|Bearer|a|a2|r|r2)"},
        {R"([["42","abc","active"],"Bearer","a","a2","r","r2"])",
         R"({"accountId":"42","loginId":"abc","status":"active"}|Bearer|a|a2|r|r2)"},
        {R"([["42","abc"],"Bearer","a","a2","r","r2"])",
         "invalid length 2, expected struct AuthAccountResponse with 3 elements at line 1 column 13"},
        {R"([["42","abc","active"],"Bearer","a","a2","r"])",
         "invalid length 5, expected struct AuthTokenResponse with 6 elements at line 1 column 45"},
        {R"({"account":null})", "invalid type: null, expected struct AuthAccountResponse at line 1 column 15"},
        {R"(7)", "invalid type: integer `7`, expected struct AuthTokenResponse at line 1 column 1"},
    };
    for (const Case& c : token_cases) {
        EXPECT_EQ(show(deserialize_auth_token_response(c.body)), c.expected) << c.body;
    }
    EXPECT_EQ(show(deserialize_system_version_response(R"(["n","1.0","dev","v1","2024-01-01T00:00:00Z"])")),
              R"({"serviceName":"n","applicationVersion":"1.0","environment":"dev","apiContractVersion":"v1","serverTimeUtc":"2024-01-01T00:00:00Z"})");
    EXPECT_EQ(show(deserialize_system_version_response(R"(["n","1.0","dev","v1"])")),
              "invalid length 4, expected struct SystemVersionResponse with 5 elements at line 1 column 22");
}

TEST(BackendRecords, WritersEscapeExactlyAndKeepNegativePorts) {
    ServerDirectoryEntryResponse entry;
    entry.region = {"r\x1f", "Regi\xc3\xa3o \"Sul\""};
    entry.server = {"s\\1", "tab\there"};
    entry.channel = {"c\n", "\x7f/\b\f\r"};
    entry.status = "\x01";
    entry.host = "";
    entry.udp_port = -1;
    entry.protocol_version = "\xe2\x82\xac";
    EXPECT_EQ(written(entry, serialize_server_directory_entry),
              "{\"region\":{\"regionId\":\"r\\u001f\",\"regionName\":\"Regi\xc3\xa3o \\\"Sul\\\"\"},"
              "\"server\":{\"serverId\":\"s\\\\1\",\"serverName\":\"tab\\there\"},"
              "\"channel\":{\"channelId\":\"c\\n\",\"channelName\":\"\x7f/\\b\\f\\r\"},"
              "\"status\":\"\\u0001\",\"host\":\"\",\"udpPort\":-1,\"protocolVersion\":\"\xe2\x82\xac\"}");

    EXPECT_EQ(written(CoreStatusError{"UPDATE_SERVER_UNAVAILABLE", "API do jogo indisponivel."}, serialize_core_status_error),
              R"({"code":"UPDATE_SERVER_UNAVAILABLE","message":"API do jogo indisponivel."})");

    // write_udp_port_field writes both key and value. The writer does not stop a repeated key.
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    writer.begin_object();
    // Written this way because 2147483648 does not fit in int: -2147483648 would negate a wider
    // literal.
    write_udp_port_field(writer, -2147483647 - 1);
    write_udp_port_field(writer, 65535);
    writer.end_object();
    EXPECT_EQ(out, R"({"udpPort":-2147483648,"udpPort":65535})");
}

}  // namespace
}  // namespace zorvek::backend
