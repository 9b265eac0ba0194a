/*
 * Decides by mode whether a parsed base URL may be used, and supplies the default base URLs.
 * Production accepts only https to the trusted host with no port number in the URL; development
 * accepts http or https to a loopback address literal, to localhost, or to a domain whose every
 * resolved address is loopback. The returned CheckedOrigin carries the addresses the connection is
 * pinned to, empty for production and for address literals. The environment variable replaces the
 * default base URL when its value is UTF-8.
 */
#include "zorvek/backend/backend_origin.hpp"

#include <cstdlib>

#include "zorvek/backend/backend_errors.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/core/update_origin.hpp"

namespace zorvek::backend {

namespace {

// Both None and Empty count as no host, so a URL with an empty host is refused.
bool has_host(const url::Url& url) {
    return url.host_type() != url::HostType::None && url.host_type() != url::HostType::Empty;
}

// The addresses that "localhost" stands for; the connection is pinned to them too.
std::vector<IpAddress> localhost_addresses() { return {*parse_ip_address("127.0.0.1"), *parse_ip_address("::1")}; }

core::CoreResult<CheckedOrigin> validate_production(const url::Url& url) {
    if (url.scheme() != "https") {
        return fail(local_configuration_error("production backend URL must use https", kOperationBaseUrl));
    }
    if (url.port_number()) {
        return fail(local_configuration_error("production backend URL must not use a custom port", kOperationBaseUrl));
    }
    if (!has_host(url)) {
        return fail(local_configuration_error("backend URL must include a host", kOperationOrigin));
    }
    // Compared in ASCII lower case; a subdomain of the trusted host, or any other name, does not
    // match.
    if (ascii_lowercase(url.hostname()) != ascii_lowercase(kTrustedApiHost)) {
        return fail(local_configuration_error("production launcher may connect only to the trusted backend origin",
                                              kOperationOrigin));
    }
    return CheckedOrigin{};
}

core::CoreResult<CheckedOrigin> validate_development(const url::Url& url, const HostResolver& resolve) {
    if (url.scheme() != "http" && url.scheme() != "https") {
        return fail(local_configuration_error("development backend URL must use http or https", kOperationBaseUrl));
    }
    if (!has_host(url)) {
        return fail(local_configuration_error("backend URL must include a host", kOperationOrigin));
    }
    const auto not_local = [] {
        return fail(local_configuration_error("launcher may connect only to the local backend in this mode",
                                              kOperationOrigin));
    };
    if (url.host_type() != url::HostType::Domain) {
        // An address literal: loopback or refused, nothing to look up.
        if (!core::is_loopback_host(url)) {
            return not_local();
        }
        return CheckedOrigin{};
    }
    // Domains come out of the URL parser in lower case.
    const std::string& name = url.host_record().text;
    if (name == "localhost") {
        return CheckedOrigin{localhost_addresses()};
    }
    if (!resolve) {
        return not_local();
    }
    const std::uint16_t port = url.port_number().value_or(url::default_port(url.scheme()).value_or(0));
    auto addresses = resolve(name, port);
    if (!addresses.ok() || addresses.value().empty()) {
        return not_local();
    }
    for (const IpAddress& address : addresses.value()) {
        if (!address.is_loopback()) {
            return not_local();
        }
    }
    // Every checked address is pinned, so the connection cannot look the name up again and reach
    // another address.
    return CheckedOrigin{std::move(addresses).value()};
}

}  // namespace

std::string core_api_base_url_development() { return "http://127.0.0.1:8080"; }

std::string core_api_base_url_production() { return "https://" + std::string(kTrustedApiHost); }

std::string core_api_base_url(bool production) {
    // A set value is returned unchecked here when it is UTF-8; a value that is not UTF-8 falls
    // back to the mode's default.
    const char* value = std::getenv(kCoreBaseUrlVariable);
    if (value != nullptr && is_valid_utf8(value)) {
        return value;
    }
    return production ? core_api_base_url_production() : core_api_base_url_development();
}

core::CoreResult<CheckedOrigin> validate_backend_base_url(const url::Url& url, bool production,
                                                          const HostResolver& resolve) {
    return production ? validate_production(url) : validate_development(url, resolve);
}

}  // namespace zorvek::backend
