/*
 * The launcher's backend commands: sign-in, registration, token refresh, sign-out, game ticket,
 * server directory and status. Each one resolves a fixed API path under the client's base, sends a
 * GET or a JSON POST through send_with_retry and reads the reply into a record, with a non-2xx
 * status becoming the backend's error. Local checks (credentials, blank server or channel) run
 * before anything is sent, and a ticket is checked again after it is read. No state is kept
 * between calls; the session comes in as an argument.
 */
#include "zorvek/backend/backend_operations.hpp"

#include <utility>

#include "zorvek/backend/backend_errors.hpp"
#include "zorvek/backend/request_bodies.hpp"
#include "zorvek/common/text.hpp"

namespace zorvek::backend {

namespace {

// Empty after trimming Unicode white space, so "  " counts as missing.
bool blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Resolves the path and sends the body as JSON, with an Authorization header when one is given.
core::CoreResult<BackendResponse> post_json(const CoreApiClient& client, std::string_view path,
                                            core::CoreResult<std::string> body,
                                            std::optional<std::string_view> authorization = std::nullopt) {
    // The path is resolved before the body's own result is looked at, so a URL failure is reported
    // first even when the body also failed.
    auto url = resolve_backend_url(client, path);
    if (!url.ok()) {
        return std::move(url).failure();
    }
    if (!body.ok()) {
        return std::move(body).failure();
    }
    // An Authorization value holding a control character leaves the request unsendable, and
    // send_with_retry then fails with S1 before sending.
    auto request = PreparedRequest::post(std::move(url).value(), std::move(body).value());
    request.header("Content-Type", "application/json");
    if (authorization) {
        request.header("Authorization", *authorization);
    }
    return send_with_retry(client, request, kOperationPost);
}

template <class Record>
core::CoreResult<Record> get_record(const CoreApiClient& client, std::string_view path,
                                    json::Result<Record> (*deserialize)(std::string_view)) {
    auto url = resolve_backend_url(client, path);
    if (!url.ok()) {
        return std::move(url).failure();
    }
    auto response = send_with_retry(client, PreparedRequest::get(std::move(url).value()), kOperationGet);
    if (!response.ok()) {
        return std::move(response).failure();
    }
    // Outside 2xx gives the backend error, an unread body a transport error, and a body that is
    // not the record an invalid-reply error.
    return read_backend_reply(response.value(), kOperationGet, deserialize);
}

core::CoreResult<AuthTokenResponse> post_credentials(const CoreApiClient& client, std::string_view path,
                                                     std::string_view login_id, std::string_view password) {
    // A login ID or password outside the rules fails here, before the URL is resolved or anything
    // is sent.
    ZORVEK_TRY(validate_login_credentials(login_id, password));
    auto response = post_json(client, path, credentials_body(login_id, password));
    if (!response.ok()) {
        return std::move(response).failure();
    }
    return parse_auth_token_reply(response.value());
}

// All six texts must be non-blank and the port within 1 to 65535: a udp_port of 0 or 70000 fails,
// 7777 passes.
core::CoreResult<void> check_ticket(const GameTicketCreateResponse& ticket) {
    for (const std::string* text : {&ticket.ticket_id, &ticket.ticket_secret, &ticket.expires_at_utc,
                                    &ticket.server_instance_id, &ticket.host, &ticket.protocol_version}) {
        if (blank(*text)) {
            return fail(local_configuration_error("game ticket response is missing required connection context",
                                                  kOperationTicketCheck));
        }
    }
    if (ticket.udp_port < 1 || ticket.udp_port > 65535) {
        return fail(local_configuration_error("game ticket response contains an invalid UDP port",
                                              kOperationTicketCheck));
    }
    return {};
}

}  // namespace

core::CoreResult<AuthTokenResponse> request_login(const CoreApiClient& client, std::string_view login_id,
                                                  std::string_view password) {
    return post_credentials(client, "api/v1/auth/login", login_id, password);
}

core::CoreResult<AuthTokenResponse> request_registration(const CoreApiClient& client, std::string_view login_id,
                                                         std::string_view password) {
    return post_credentials(client, "api/v1/auth/register", login_id, password);
}

core::CoreResult<AuthTokenResponse> request_token_refresh(const CoreApiClient& client, std::string_view refresh_token) {
    auto response = post_json(client, "api/v1/auth/refresh", refresh_body(refresh_token));
    if (!response.ok()) {
        return std::move(response).failure();
    }
    return parse_auth_token_reply(response.value());
}

core::CoreResult<void> request_logout(const CoreApiClient& client, std::string_view refresh_token) {
    auto response = post_json(client, "api/v1/auth/logout", refresh_body(refresh_token));
    if (!response.ok()) {
        return std::move(response).failure();
    }
    // Only 204 counts as success; any other status, 200 included, goes through map_backend_error.
    if (response.value().status != 204) {
        return fail(map_backend_error(response.value(), kOperationLogout));
    }
    return {};
}

core::CoreResult<GameTicketCreateResponse> request_game_ticket(const CoreApiClient& client,
                                                               const AuthTokenResponse& session,
                                                               std::string_view server_id, std::string_view channel_id) {
    if (blank(server_id) || blank(channel_id)) {
        return fail(local_configuration_error("server and channel are required", kOperationTicketCheck));
    }
    // The token type, one space, then the access token, for example "Bearer abc", both as the
    // backend sent them.
    const std::string authorization = session.token_type + " " + session.access_token;
    auto response = post_json(client, "api/v1/game-tickets", ticket_body(server_id, channel_id), authorization);
    if (!response.ok()) {
        return std::move(response).failure();
    }
    auto ticket = read_backend_reply(response.value(), kOperationPost, deserialize_game_ticket_response);
    if (!ticket.ok()) {
        return ticket;
    }
    ZORVEK_TRY(check_ticket(ticket.value()));
    return ticket;
}

core::CoreResult<ServerDirectoryResponse> fetch_server_directory(const CoreApiClient& client) {
    return get_record(client, "api/v1/servers", deserialize_server_directory_response);
}

// Three requests in a row on the calling thread. A probe's failure counts as false rather than an
// error, and only the version request's failure is recorded, as the error kind's code and user
// message, so the status itself never fails.
CoreStatus fetch_core_status(const CoreApiClient& client) {
    CoreStatus status;
    const auto live = probe_backend_endpoint(client, "health/live");
    status.live = live.ok() && live.value();
    const auto ready = probe_backend_endpoint(client, "health/ready");
    status.ready = ready.ok() && ready.value();
    auto version = get_record(client, "api/v1/system/version", deserialize_system_version_response);
    status.base_url = base_url_display_text(client.base());
    if (version.ok()) {
        status.version = std::move(version).value();
    } else {
        status.error = CoreStatusError{std::string(core::error_kind_code(version.error().kind)),
                                       version.error().user_message};
    }
    return status;
}

}  // namespace zorvek::backend
