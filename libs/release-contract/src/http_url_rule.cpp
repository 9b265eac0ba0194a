// The rule for the http(s) URLs that the update server's documents carry (manifest base URL, pointer
// manifest and notes URLs, news image and link URLs). It only judges: callers keep the text as received.
#include <string>

#include "zorvek/contract/text_rules.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::contract {

namespace {

zorvek::Result<void, ContractError> refuse(std::string_view field_name, std::string_view reason) {
    std::string message(field_name);
    message += reason;
    return fail(ContractError{ContractErrorCode::InvalidManifest, std::move(message)});
}

}  // namespace

zorvek::Result<void, ContractError> validate_http_url(std::string_view text, std::string_view field_name) {
    const auto parsed = url::parse(text);
    if (!parsed.ok()) {
        return refuse(field_name, " must be an absolute URL");
    }
    const url::Url& url = parsed.value();
    if (url.scheme() != "http" && url.scheme() != "https") {
        return refuse(field_name, " must use http or https");
    }
    if (url.host_type() == url::HostType::None || url.host_type() == url::HostType::Empty) {
        return refuse(field_name, " must include a host");
    }
    if (url.has_credentials()) {
        return refuse(field_name, " must not include credentials");
    }
    return {};
}

}  // namespace zorvek::contract
