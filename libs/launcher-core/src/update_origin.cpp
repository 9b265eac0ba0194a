// Which update origins the launcher talks to: in development only loopback hosts, in production only
// trusted hosts over https.
#include "zorvek/core/update_origin.hpp"

#include <algorithm>
#include <cstdlib>

#include "zorvek/common/text.hpp"

namespace zorvek::core {

namespace {

// Operation name and user message shared by every origin error; only the diagnostic differs.
constexpr std::string_view kOriginOperation = "http.origin";
constexpr std::string_view kOriginUserMessage = "Configuration is invalid.";

LauncherError origin_error(std::string_view diagnostic) {
    return new_launcher_error(ErrorKind::Configuration, kOriginUserMessage, diagnostic, false, kOriginOperation);
}

void insert_host(std::set<std::string>& hosts, std::string_view entry) {
    const std::string_view trimmed = trim_unicode_white_space(entry);
    if (!trimmed.empty()) {
        hosts.insert(ascii_lowercase(trimmed));
    }
}

}  // namespace

// The built-in host with https prefixed and no trailing slash.
std::string production_update_origin() { return "https://" + std::string(kProductionUpdateHost); }

// A default policy. validate_update_origin takes its production branch only when production is
// set, which production_origin_policy does.
UpdateOriginPolicy development_origin_policy() { return UpdateOriginPolicy{}; }

UpdateOriginPolicy production_origin_policy(const std::vector<std::string>& extra_hosts) {
    UpdateOriginPolicy policy;
    policy.production = true;
    // The built-in host is added as given, while the extra hosts pass through insert_host.
    policy.trusted_hosts.insert(std::string(kProductionUpdateHost));
    for (const auto& host : extra_hosts) {
        insert_host(policy.trusted_hosts, host);
    }
    return policy;
}

// Splits on commas, semicolons and spaces: "a.test, b.test;;" gives the pieces a.test, empty,
// b.test, empty, empty, and two hosts are kept. An unset value or invalid UTF-8 yields no hosts.
std::vector<std::string> trusted_update_hosts_from_value(std::optional<std::string_view> value) {
    std::vector<std::string> hosts;
    if (!value || !is_valid_utf8(*value)) {
        return hosts;
    }
    std::size_t start = 0;
    // Using start <= size lets a trailing empty piece be read. When no separator is left,
    // find_first_of gives npos, which is clamped to size, so start becomes size + 1 and the loop
    // ends.
    while (start <= value->size()) {
        const std::size_t end = std::min(value->find_first_of(",; ", start), value->size());
        const std::string_view piece = trim_unicode_white_space(value->substr(start, end - start));
        if (!piece.empty()) {
            hosts.emplace_back(piece);
        }
        start = end + 1;
    }
    return hosts;
}

// With the variable unset, only the built-in host is trusted.
UpdateOriginPolicy production_origin_policy_from_environment() {
    const char* value = std::getenv(kTrustedUpdateHostsVariable);
    return production_origin_policy(
        trusted_update_hosts_from_value(value ? std::optional<std::string_view>(value) : std::nullopt));
}

bool is_loopback_host(const url::Url& url) {
    switch (url.host_type()) {
        case url::HostType::Domain:
            // Domains come out of the parser in lower case.
            return url.host_record().text == "localhost";
        case url::HostType::Ipv4:
            return (url.host_record().ipv4 >> 24) == 127;
        case url::HostType::Ipv6:
            return url.host_record().ipv6 == url::Ipv6Address{0, 0, 0, 0, 0, 0, 0, 1};
        default:
            return false;
    }
}

bool is_trusted_host(const std::set<std::string>& trusted_hosts, std::string_view host_text) {
    return trusted_hosts.contains(ascii_lowercase(trim_unicode_white_space(host_text)));
}

// Checks run in this order: scheme, credentials, host. In production a loopback host needs
// allow_loopback_in_production and then passes even over http; any other host needs https and a
// trusted name. In development only loopback hosts pass.
CoreResult<void> validate_update_origin(const url::Url& url, const UpdateOriginPolicy& policy) {
    if (url.scheme() != "http" && url.scheme() != "https") {
        return fail(origin_error("update_base_url must use http or https"));
    }
    if (url.has_credentials()) {
        return fail(origin_error("update_base_url must not include credentials"));
    }
    if (url.host_type() == url::HostType::None || url.host_type() == url::HostType::Empty) {
        return fail(origin_error("update_base_url must include a host"));
    }
    const bool loopback = is_loopback_host(url);
    if (policy.production) {
        if (loopback) {
            if (!policy.allow_loopback_in_production) {
                return fail(origin_error("production mode does not allow localhost update origins"));
            }
            return {};
        }
        if (url.scheme() != "https") {
            return fail(origin_error("production update origins must use HTTPS"));
        }
        if (!is_trusted_host(policy.trusted_hosts, url.hostname())) {
            return fail(origin_error("production update origin host is not trusted"));
        }
        return {};
    }
    if (!loopback) {
        return fail(origin_error("development mode allows only loopback update origins"));
    }
    return {};
}

CoreResult<url::Url> parse_update_origin(std::string_view text, const UpdateOriginPolicy& policy) {
    std::string_view trimmed = trim_unicode_white_space(text);
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    std::string candidate(trimmed);
    candidate.push_back('/');
    auto parsed = url::parse(candidate);
    if (!parsed.ok()) {
        return fail(with_source_message(origin_error("update_base_url could not be parsed"),
                                        std::string(url::parse_error_text(parsed.error()))));
    }
    ZORVEK_TRY(validate_update_origin(parsed.value(), policy));
    const url::Url& origin = parsed.value();
    if (origin.pathname() != "/" || origin.query().has_value() || origin.fragment().has_value()) {
        return fail(origin_error("update_base_url must be an origin without a path, query, or fragment"));
    }
    return std::move(parsed).value();
}

}  // namespace zorvek::core
