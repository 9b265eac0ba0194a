/*
 * Parses and guards the backend's base URL and the URLs of single requests made under it. A base
 * is parsed once into a BackendBase that keeps the production flag and the host resolver. Every
 * request path is resolved against that base, held to the same scheme, host and port, and checked
 * again by validate_backend_base_url, so the request carries the addresses that fresh check
 * pinned. Paths that could climb out of the base or jump to another host are refused before
 * parsing.
 */
#include "zorvek/backend/backend_url.hpp"

#include <utility>

#include "zorvek/backend/backend_errors.hpp"

namespace zorvek::backend {

namespace {

std::optional<std::uint16_t> effective_port(const url::Url& url) {
    return url.port_number() ? url.port_number() : url::default_port(url.scheme());
}

bool same_host(const url::Url& left, const url::Url& right) {
    const bool left_has = left.host_type() != url::HostType::None;
    const bool right_has = right.host_type() != url::HostType::None;
    return left_has == right_has && (!left_has || left.hostname() == right.hostname());
}

}  // namespace

core::CoreResult<BackendBase> parse_backend_base_url(std::string_view text, bool production, HostResolver resolve) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    const std::string with_slash = std::string(trimmed) + "/";
    auto parsed = url::parse(with_slash);
    if (!parsed.ok()) {
        return fail(core::with_source_message(
            local_configuration_error("backend base URL is invalid", kOperationBaseUrl),
            std::string(url::parse_error_text(parsed.error()))));
    }
    const url::Url& base = parsed.value();
    if (base.scheme() != "http" && base.scheme() != "https") {
        return fail(local_configuration_error("backend URL must use http or https", kOperationBaseUrl));
    }
    if (base.has_credentials()) {
        return fail(local_configuration_error("local backend URL must not include credentials", kOperationBaseUrl));
    }
    ZORVEK_TRY(validate_backend_base_url(base, production, resolve));
    return BackendBase{std::move(parsed).value(), production, std::move(resolve)};
}

core::CoreResult<BackendRequestUrl> resolve_backend_url(const BackendBase& base, std::string_view path) {
    if ((!path.empty() && path.front() == '/') || path.find("..") != std::string_view::npos ||
        path.find('\\') != std::string_view::npos) {
        return fail(local_configuration_error("backend path is not allowed", kOperationUrl));
    }
    auto resolved = url::parse(path, base.base_url);
    if (!resolved.ok()) {
        return fail(core::with_source_message(
            local_configuration_error("backend path could not be resolved", kOperationUrl),
            std::string(url::parse_error_text(resolved.error()))));
    }
    const url::Url& target = resolved.value();
    if (target.scheme() != base.base_url.scheme() || !same_host(target, base.base_url) ||
        effective_port(target) != effective_port(base.base_url)) {
        return fail(local_configuration_error("backend request escaped the configured local origin", kOperationOrigin));
    }
    auto checked = validate_backend_base_url(target, base.production, base.resolve);
    if (!checked.ok()) {
        return std::move(checked).failure();
    }
    return BackendRequestUrl{std::move(resolved).value(), std::move(checked).value().pinned_addresses};
}

std::string base_url_display_text(const BackendBase& base) {
    std::string text = base.base_url.href();
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace zorvek::backend
