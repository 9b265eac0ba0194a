/*
 * Builds the HTTP client that is bound to one update origin and checks later URLs against that
 * origin. `build_update_http_client` parses the base URL under the origin policy before it creates
 * the transport, and it keeps the origin, the policy and the timeout in the returned client.
 * `ensure_same_update_origin` compares a URL with the stored origin by scheme, host and effective
 * port. It then applies the policy's own validation.
 */
#include "zorvek/update/update_http_client.hpp"

#include <chrono>
#include <utility>

namespace zorvek::update {

namespace {

std::uint16_t effective_port(const url::Url& url) {
    return url.port_number().value_or(url::default_port(url.scheme()).value_or(0));
}

// Two URLs without a host count as the same host. A URL with a host never matches one without a
// host.
bool same_host(const url::Url& a, const url::Url& b) {
    const bool a_has = a.host_type() != url::HostType::None;
    const bool b_has = b.host_type() != url::HostType::None;
    return a_has == b_has && (!a_has || a.hostname() == b.hostname());
}

}  // namespace

core::CoreResult<UpdateHttpClient> build_update_http_client(std::string_view update_base_url,
                                                            std::uint64_t request_timeout_seconds,
                                                            core::UpdateOriginPolicy policy) {
    // A base URL that the policy refuses fails here with the error from `parse_update_origin`, and
    // no transport is built.
    auto origin = core::parse_update_origin(update_base_url, policy);
    if (!origin.ok()) {
        return std::move(origin).failure();
    }
    http::ClientOptions options;
    // The one setting bounds connecting, idling and the speed-floor window alike. For example, 30
    // seconds gives a 30 s connect limit, a 30 s idle limit and a 30 s window for the floor.
    const auto timeout = std::chrono::seconds(request_timeout_seconds);
    options.connect_timeout = timeout;
    options.idle_timeout = timeout;
    options.speed_floor = http::SpeedFloor{kTransferFloorBytesPerSecond, timeout};
    auto client = http::Client::create(std::move(options));
    if (!client.ok()) {
        return fail(core::with_source_message(
            core::new_launcher_error(core::ErrorKind::UpdateServerUnavailable,
                                     "Update network client could not be created.", "failed to build HTTP client",
                                     true, "http.client"),
            std::move(client).error()));
    }
    return UpdateHttpClient{std::move(origin).value(), std::move(client).value(), std::move(policy), timeout,
                            std::nullopt};
}

core::CoreResult<void> ensure_same_update_origin(const UpdateHttpClient& client, const url::Url& url) {
    const url::Url& origin = client.origin;
    // The origin comparison runs before the policy check, so a URL that leaves the origin fails
    // with "http.origin" even when the policy alone would allow it.
    if (url.scheme() != origin.scheme() || !same_host(url, origin) || effective_port(url) != effective_port(origin)) {
        return fail(core::new_launcher_error(core::ErrorKind::ManifestValidation, "Update URL is not allowed.",
                                             "artifact URL changes the configured update origin", false,
                                             "http.origin"));
    }
    return core::validate_update_origin(url, client.origin_policy);
}

}  // namespace zorvek::update
