#pragma once

// Where the launcher may reach the game backend: in production only the trusted API host over https on
// its default port; in development only loopback hosts. Also the choice of the base URL text.

#include <string>
#include <string_view>
#include <vector>

#include "zorvek/backend/host_resolver.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::backend {

// The host of the production game backend. Both the production default base URL and the production
// origin rule use this one constant.
inline constexpr std::string_view kTrustedApiHost = "api.zorvek.example";

// Overrides the backend's base URL in both modes.
inline constexpr const char* kCoreBaseUrlVariable = "ZORVEK_CORE_BASE_URL";

// "http://127.0.0.1:8080".
std::string core_api_base_url_development();
// "https://" and the trusted API host.
std::string core_api_base_url_production();
// ZORVEK_CORE_BASE_URL when it is set and valid UTF-8 (unchanged, even empty), else the mode's default.
std::string core_api_base_url(bool production);

// What the origin rule accepted. A host name that the development rule looked up comes with the
// addresses it checked; the connection must use exactly those, never a second lookup that could
// answer differently. Empty for an address literal and for production, where the name is connected
// to as it is (TLS checks who answers).
struct CheckedOrigin {
    std::vector<IpAddress> pinned_addresses;
};

// The origin rule of the mode (errors O1 to O6). `resolve` is asked only for a development host name
// other than localhost.
core::CoreResult<CheckedOrigin> validate_backend_base_url(const url::Url& url, bool production,
                                                          const HostResolver& resolve);

}  // namespace zorvek::backend
