// backend [--production] OP [ARGS]: one request to the game backend through the launcher's client, with
// the base URL the launcher itself would use (ZORVEK_CORE_BASE_URL or the mode's default).
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "command_table.hpp"
#include "zorvek/backend/backend_operations.hpp"
#include "zorvek/core/error_json.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::devtool {

namespace {

// Converts the error to the front end's error record and prints it as one compact JSON line,
// returning kExitRefused (1) so that a backend refusal stays apart from a usage error (kExitUsage,
// 2).
int print_failure(std::ostream& out, const core::LauncherError& error) {
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    core::write_launcher_error_dto(writer, core::to_error_dto(error));
    out << text << '\n';
    return kExitRefused;
}

template <class Write>
int print_record(std::ostream& out, Write write) {
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    write(writer);
    out << text << '\n';
    return kExitOk;
}

// Writes one string member; the caller must already have an object open, as write_token and
// write_ticket do.
void text_member(json::Writer& writer, std::string_view key, std::string_view value) {
    writer.key(key);
    writer.string(value);
}

// The launcher never passes these two records on; this tool shows them whole, tokens included, so that
// a developer can go on with `refresh`, `logout` and `ticket`.
void write_token(json::Writer& writer, const backend::AuthTokenResponse& token) {
    writer.begin_object();
    writer.key("account");
    // The account goes in as a nested value through the backend's own serializer, and the token
    // fields follow as flat strings.
    backend::serialize_auth_account_response(writer, token.account);
    text_member(writer, "tokenType", token.token_type);
    text_member(writer, "accessToken", token.access_token);
    text_member(writer, "accessTokenExpiresAtUtc", token.access_token_expires_at_utc);
    text_member(writer, "refreshToken", token.refresh_token);
    text_member(writer, "refreshTokenExpiresAtUtc", token.refresh_token_expires_at_utc);
    writer.end_object();
}

void write_ticket(json::Writer& writer, const backend::GameTicketCreateResponse& ticket) {
    writer.begin_object();
    text_member(writer, "ticketId", ticket.ticket_id);
    text_member(writer, "ticketSecret", ticket.ticket_secret);
    text_member(writer, "expiresAtUtc", ticket.expires_at_utc);
    text_member(writer, "serverInstanceId", ticket.server_instance_id);
    text_member(writer, "host", ticket.host);
    // No key call comes before this line, so the helper writes the port member's name as well as
    // its value.
    backend::write_udp_port_field(writer, ticket.udp_port);
    text_member(writer, "protocolVersion", ticket.protocol_version);
    writer.end_object();
}

// login, register and refresh all use this: a failed result prints the error record and exits 1,
// and a success prints the full token record and exits 0.
int print_token(std::ostream& out, const core::CoreResult<backend::AuthTokenResponse>& token) {
    if (!token.ok()) {
        return print_failure(out, token.error());
    }
    return print_record(out, [&](json::Writer& writer) { write_token(writer, token.value()); });
}

// The password is one line of standard input (without its line end), so that it never shows in the
// process list or a shell history.
std::optional<std::string> read_password() {
    std::string line;
    // getline fails only when no line can be read at all, for example on an empty or closed input,
    // and the caller turns that into a usage exit. An empty line still gives an empty password.
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    // Only one trailing carriage return is removed, so a line ending in CRLF gives the same
    // password as one ending in LF.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

int run_backend(const Arguments& all_args, std::ostream& out) {
    // The arguments are copied because the parameter is const and the mode flag has to be erased
    // before the operation is read.
    Arguments args = all_args;
    bool production = false;
    // --production counts only in first place. Anywhere else it is an operand, so "login
    // --production alice" has two operands and exits with usage.
    if (!args.empty() && args.front() == "--production") {
        production = true;
        args.erase(args.begin());
    }
    if (args.empty()) {
        return kExitUsage;
    }
    const std::string op = args.front();
    const Arguments operands(args.begin() + 1, args.end());
    // Each operation accepts exactly one operand count, and any other count is a usage error.
    const auto arity = [&](std::size_t count) { return operands.size() == count; };
    // Every operation is checked here, before any input is read or any client is built. For
    // example, "ticket" needs four operands: token type, access token, server id and channel id.
    if (!((op == "status" && arity(0)) || (op == "servers" && arity(0)) || (op == "login" && arity(1)) ||
          (op == "register" && arity(1)) || (op == "refresh" && arity(1)) || (op == "logout" && arity(1)) ||
          (op == "ticket" && arity(4)))) {
        return kExitUsage;
    }
    std::optional<std::string> password;
    // The password is read before the client is built, so a missing line ends the command with a
    // usage exit and no request is sent.
    if (op == "login" || op == "register") {
        password = read_password();
        if (!password) {
            return kExitUsage;
        }
    }

    auto client = backend::new_core_api_client(production);
    if (!client.ok()) {
        return print_failure(out, client.error());
    }
    const backend::CoreApiClient& api = client.value();
    if (op == "status") {
        // The status branch has no ok() check: whatever fetch_core_status returns is serialized,
        // so this branch always exits 0.
        const auto status = backend::fetch_core_status(api);
        return print_record(out, [&](json::Writer& writer) { backend::serialize_core_status(writer, status); });
    }
    if (op == "servers") {
        const auto directory = backend::fetch_server_directory(api);
        if (!directory.ok()) {
            return print_failure(out, directory.error());
        }
        return print_record(out, [&](json::Writer& writer) {
            backend::serialize_server_directory_response(writer, directory.value());
        });
    }
    if (op == "login") {
        return print_token(out, backend::request_login(api, operands[0], *password));
    }
    if (op == "register") {
        return print_token(out, backend::request_registration(api, operands[0], *password));
    }
    if (op == "refresh") {
        return print_token(out, backend::request_token_refresh(api, operands[0]));
    }
    if (op == "logout") {
        const auto done = backend::request_logout(api, operands[0]);
        if (!done.ok()) {
            return print_failure(out, done.error());
        }
        // Logout has no record to return. Printing JSON null keeps the output to one JSON value
        // per line.
        out << "null\n";
        return kExitOk;
    }
    // Only "ticket" can reach this point, because the arity check admits no other operation. Only
    // the token type and the access token of the session are filled; its other fields stay
    // default-constructed.
    backend::AuthTokenResponse session;
    session.token_type = operands[0];
    session.access_token = operands[1];
    const auto ticket = backend::request_game_ticket(api, session, operands[2], operands[3]);
    if (!ticket.ok()) {
        return print_failure(out, ticket.error());
    }
    return print_record(out, [&](json::Writer& writer) { write_ticket(writer, ticket.value()); });
}

}  // namespace

// The usage text mentions the standard-input password because the password is not among the
// arguments.
void add_backend_commands(CommandTable& table) {
    table.push_back({"backend",
                     "[--production] (status | servers | login LOGIN_ID | register LOGIN_ID | refresh REFRESH_TOKEN "
                     "| logout REFRESH_TOKEN | ticket TOKEN_TYPE ACCESS_TOKEN SERVER_ID CHANNEL_ID); the password "
                     "of login and register is read from one line of standard input",
                     run_backend});
}

}  // namespace zorvek::devtool
