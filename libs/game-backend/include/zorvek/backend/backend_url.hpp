#pragma once

// The backend's base URL as a client holds it, and the URLs of its requests: a fixed relative API path
// resolved under the base without leaving its origin.

#include <string>
#include <string_view>
#include <vector>

#include "zorvek/backend/backend_origin.hpp"
#include "zorvek/backend/host_resolver.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::backend {

// A checked base URL: its text ends in exactly one "/", scheme http or https, no credentials, and it
// passed the origin rule of its mode.
struct BackendBase {
    url::Url base_url;
    bool production = false;
    // Asked by the development origin rule for host names other than localhost.
    HostResolver resolve;
};

// Trailing "/" characters replaced by one, parsed (B1), scheme (B2), credentials (B3), then the origin
// rule of the mode (O1 to O6).
core::CoreResult<BackendBase> parse_backend_base_url(std::string_view text, bool production, HostResolver resolve);

// A request URL together with the addresses the connection must use (see CheckedOrigin).
struct BackendRequestUrl {
    url::Url url;
    std::vector<IpAddress> pinned_addresses;
};

// Resolves a fixed relative API path such as "api/v1/servers" against the base: no leading "/", no
// "..", no "\" (R1); resolution (R2); same scheme, host and effective port as the base (R3); then the
// origin rule again (O1 to O6).
core::CoreResult<BackendRequestUrl> resolve_backend_url(const BackendBase& base, std::string_view path);

// The base URL's text with every "/" at its end removed, as the status record shows it.
std::string base_url_display_text(const BackendBase& base);

}  // namespace zorvek::backend
