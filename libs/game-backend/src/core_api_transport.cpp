// Building a backend client and sending one attempt through the shared HTTP client.
#include <utility>

#include "zorvek/backend/core_api_client.hpp"
#include "zorvek/http/global_init.hpp"

namespace zorvek::backend {

namespace {

// "host:port" pinned to the checked addresses.
std::vector<http::ResolvePin> pins_for(const OutgoingRequest& request) {
    if (request.pinned_addresses.empty()) {
        return {};
    }
    http::ResolvePin pin;
    pin.host = request.url.hostname();
    pin.port = request.url.port_number().value_or(url::default_port(request.url.scheme()).value_or(0));
    for (const IpAddress& address : request.pinned_addresses) {
        pin.addresses.push_back(address.text());
    }
    return {std::move(pin)};
}

}  // namespace

core::CoreResult<CoreApiClient> build_core_api_client(std::string_view base_url_text, std::uint64_t time_limit_seconds,
                                                      bool production, HostResolver resolve) {
    auto base = parse_backend_base_url(base_url_text, production, std::move(resolve));
    if (!base.ok()) {
        return std::move(base).failure();
    }
    // Shared with the update transport: whichever client is built first sets TLS up for the process.
    if (auto installed = http::install_default_crypto_provider(); !installed.ok()) {
        return fail(client_build_error(std::move(installed).error()));
    }
    // The client follows no redirect (the HTTP layer never does): a followed 307 or 308 would send the
    // password or the session's tokens on to the redirect's target. The time limit bounds each request
    // whole, from connecting to the reply's last byte, so a backend that answers a byte at a time cannot
    // hold the calling command longer; the body cap bounds what a reply can make the launcher hold.
    http::ClientOptions options;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(time_limit_seconds));
    options.connect_timeout = limit;
    options.idle_timeout = limit;
    options.total_timeout = limit;
    auto client = http::Client::create(std::move(options));
    if (!client.ok()) {
        return fail(client_build_error(std::move(client).error()));
    }
    return CoreApiClient(std::move(base).value(), std::move(client).value());
}

zorvek::Result<BackendResponse, SendFailure> CoreApiClient::send_once(const OutgoingRequest& request) const {
    http::Request outgoing;
    outgoing.method = request.method == "POST" ? http::Method::Post : http::Method::Get;
    outgoing.url = request.url.href();
    for (const auto& [name, value] : request.headers) {
        outgoing.headers.push_back({name, value});
    }
    outgoing.body = request.body;
    outgoing.max_body_bytes = kMaxReplyBodyBytes;

    http::ClientOptions options = http_.options();
    options.resolve = pins_for(request);
    auto pinned = http::Client::create(std::move(options));
    if (!pinned.ok()) {
        return fail(SendFailure{true, std::move(pinned).error()});
    }
    http::TransferHooks hooks;
    if (!request.receive_body) {
        hooks.on_headers = [](const http::ResponseHead&) { return http::BodyDecision::Skip; };
    }
    auto response = pinned.value().send(outgoing, hooks);
    if (!response.ok()) {
        http::TransferError error = std::move(response).error();
        if (error.response) {
            // The answer came; only its body is missing.
            return BackendResponse{error.response->status, {}, std::move(error.message)};
        }
        return fail(SendFailure{error.kind == http::FailureKind::NotConnected, std::move(error.message)});
    }
    return BackendResponse{response.value().status, std::move(response.value().body), std::nullopt};
}

}  // namespace zorvek::backend
