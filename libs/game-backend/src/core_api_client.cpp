/*
 * Builds backend requests, sends them with a bounded retry and maps failures to launcher errors.
 * PreparedRequest collects the method, URL, pinned addresses, headers and body. A header value
 * with a forbidden control byte marks the request unsendable, and send_with_retry refuses such a
 * request before any network use. Each attempt goes through CoreApiClient::send_once, and a POST
 * is sent again only when it never connected.
 */
#include "zorvek/backend/core_api_client.hpp"

#include <thread>

namespace zorvek::backend {

namespace {

// Wait between attempts; with kMaxAttempts a request is sent at most three times.
constexpr std::chrono::milliseconds kRetryPause{50};
constexpr int kMaxAttempts = 3;

// RFC 9110 field values: visible characters, space, tab and bytes of non-ASCII text; no other control
// character (a line break would start a header of its own).
bool is_allowed_header_value(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the only control byte below 0x20 let through; DEL (0x7f) is refused too.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

// The backend may already have acted on a POST whose answer never came; only one that never left is
// sent again.
bool may_send_again(const OutgoingRequest& request, const SendFailure& failure) {
    return failure.not_connected || request.method != "POST";
}

}  // namespace

PreparedRequest PreparedRequest::get(BackendRequestUrl url) {
    return PreparedRequest(OutgoingRequest{"GET", std::move(url.url), std::move(url.pinned_addresses), {}, {}});
}

PreparedRequest PreparedRequest::post(BackendRequestUrl url, std::string body) {
    return PreparedRequest(
        OutgoingRequest{"POST", std::move(url.url), std::move(url.pinned_addresses), {}, std::move(body)});
}

// The header is kept even when refused; only the sendable flag records the refusal, so the caller
// learns of it at send time.
PreparedRequest& PreparedRequest::header(std::string_view name, std::string_view value) {
    if (!is_allowed_header_value(value)) {
        sendable_ = false;
    }
    request_.headers.emplace_back(std::string(name), std::string(value));
    return *this;
}

PreparedRequest& PreparedRequest::without_reply_body() {
    request_.receive_body = false;
    return *this;
}

core::CoreResult<CoreApiClient> new_core_api_client(bool production) {
    return build_core_api_client(core_api_base_url(production), kRequestTimeLimitSeconds, production);
}

core::CoreResult<BackendRequestUrl> resolve_backend_url(const CoreApiClient& client, std::string_view path) {
    return resolve_backend_url(client.base(), path);
}

core::CoreResult<BackendResponse> send_with_retry(const CoreApiClient& client, const PreparedRequest& request,
                                                  std::string_view operation) {
    if (!request.sendable()) {
        return fail(request_not_prepared_error(operation));
    }
    SendFailure last;
    // Keeps the last failure so the error reports the final attempt's text; the pause also follows
    // the third failed attempt before the loop gives up.
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        auto outcome = client.send_once(request.request());
        if (outcome.ok()) {
            return std::move(outcome).value();
        }
        last = std::move(outcome).error();
        if (!may_send_again(request.request(), last)) {
            break;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    return fail(map_backend_transport_error(last, operation));
}

core::LauncherError map_backend_transport_error(const SendFailure& failure, std::string_view operation) {
    return backend_transport_error(operation, failure.text);
}

core::LauncherError map_backend_error(const BackendResponse& response, std::string_view operation) {
    // A reply whose body failed to arrive is passed on as having no body, so
    // read_backend_error_body sees nothing rather than the empty body send_once stores.
    const std::optional<std::string_view> body =
        response.body_error ? std::nullopt : std::optional<std::string_view>(response.body);
    return backend_status_error(response.status, read_backend_error_body(body), operation);
}

core::CoreResult<AuthTokenResponse> parse_auth_token_reply(const BackendResponse& response) {
    return read_backend_reply(response, kOperationPost, deserialize_auth_token_response);
}

core::CoreResult<bool> probe_backend_endpoint(const CoreApiClient& client, std::string_view path) {
    auto url = resolve_backend_url(client, path);
    if (!url.ok()) {
        return std::move(url).failure();
    }
    // The reply body is skipped because only the status is used: any 2xx gives true and any other
    // status false, while a transport failure that outlasts the retries comes back as an error.
    auto response =
        send_with_retry(client, PreparedRequest::get(std::move(url).value()).without_reply_body(), kOperationGet);
    if (!response.ok()) {
        return std::move(response).failure();
    }
    return response.value().status >= 200 && response.value().status <= 299;
}

}  // namespace zorvek::backend
