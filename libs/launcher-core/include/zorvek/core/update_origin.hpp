#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/core/error.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::core {

// The host of the production update server. The production origin policy trusts it by default and the
// production default of `update_base_url` names it; both use this one constant.
inline constexpr std::string_view kProductionUpdateHost = "updates.zorvek.example";

// "https://" and the production update host: no port, no path, no trailing "/".
std::string production_update_origin();

// The environment variable that lists further trusted update hosts for production.
inline constexpr const char* kTrustedUpdateHostsVariable = "ZORVEK_TRUSTED_UPDATE_HOSTS";

// Which update origins are allowed.
struct UpdateOriginPolicy {
    // Lower-case host names, compared with the URL's host text.
    std::set<std::string> trusted_hosts;
    bool production = false;
    // False in every policy the launcher builds.
    bool allow_loopback_in_production = false;

    friend bool operator==(const UpdateOriginPolicy&, const UpdateOriginPolicy&) = default;
};

// No trusted hosts; only loopback origins pass.
UpdateOriginPolicy development_origin_policy();

// The production update host together with `extra_hosts`, each trimmed of white space and lower-cased
// (A to Z only); empty entries are skipped.
UpdateOriginPolicy production_origin_policy(const std::vector<std::string>& extra_hosts);

// The hosts listed in a value of ZORVEK_TRUSTED_UPDATE_HOSTS: the value is split at every ",", ";" and
// " ", each piece trimmed of white space; empty pieces are skipped. An absent value, or one that is not
// UTF-8, lists nothing.
std::vector<std::string> trusted_update_hosts_from_value(std::optional<std::string_view> value);

// The production policy with the hosts of ZORVEK_TRUSTED_UPDATE_HOSTS, read once from the environment.
UpdateOriginPolicy production_origin_policy_from_environment();

// localhost in any ASCII case, an IPv4 address whose first byte is 127, or the IPv6 address ::1.
bool is_loopback_host(const url::Url& url);

// Whether the host text, trimmed and lower-cased (A to Z), is one of `trusted_hosts`.
bool is_trusted_host(const std::set<std::string>& trusted_hosts, std::string_view host_text);

// Checks a parsed URL against the policy: http or https, no credentials, a host, then loopback or
// trusted https host by the policy's mode. Errors are CONFIGURATION, operation "http.origin".
CoreResult<void> validate_update_origin(const url::Url& url, const UpdateOriginPolicy& policy);

// The origin that an `update_base_url` text names: the text trimmed, trailing "/" characters replaced
// by one, parsed as an absolute URL, checked by validate_update_origin, and required to have the path
// "/" with no query and no fragment.
CoreResult<url::Url> parse_update_origin(std::string_view text, const UpdateOriginPolicy& policy);

}  // namespace zorvek::core
