/*
 * Checks login credentials and builds the compact JSON bodies of credential, refresh and ticket
 * requests. Each body is a flat object of string members written in the order given, and
 * text_object refuses any value that is not valid UTF-8 before anything is returned.
 */
#include "zorvek/backend/request_bodies.hpp"

#include <initializer_list>
#include <utility>

#include "zorvek/backend/backend_errors.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::backend {

namespace {

core::LauncherError credentials_error(std::string_view diagnostic) {
    return local_configuration_error(diagnostic, kOperationCredentials);
}

bool is_login_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

core::CoreResult<std::string> text_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    std::string body;
    json::Writer writer(body, json::Layout::Compact);
    writer.begin_object();
    for (const auto& [key, value] : members) {
        // Fails on the first bad value and names its key, for example "the value of password is
        // not valid UTF-8".
        if (!is_valid_utf8(value)) {
            return fail(request_body_error("the value of " + std::string(key) + " is not valid UTF-8"));
        }
        writer.key(key);
        writer.string(value);
    }
    writer.end_object();
    return body;
}

}  // namespace

core::CoreResult<void> validate_login_credentials(std::string_view login_id, std::string_view password) {
    // Lengths are in bytes, and a login ID with surrounding Unicode white space is refused here;
    // "ab" fails with 2 bytes, and so does any 25-byte ID.
    if (trim_unicode_white_space(login_id) != login_id || login_id.size() < 3 || login_id.size() > 24) {
        return fail(credentials_error("login ID must contain 3 to 24 characters"));
    }
    for (const char c : login_id) {
        if (!is_login_id_byte(c)) {
            return fail(credentials_error("login ID may contain only letters, digits, and underscore"));
        }
    }
    // Only the byte length is checked, so a 10-byte password made of multibyte characters passes
    // with fewer than ten characters.
    if (password.size() < 10 || password.size() > 128) {
        return fail(credentials_error("password length is invalid"));
    }
    return {};
}

core::CoreResult<std::string> credentials_body(std::string_view login_id, std::string_view password) {
    return text_object({{"loginId", login_id}, {"password", password}});
}

core::CoreResult<std::string> refresh_body(std::string_view refresh_token) {
    return text_object({{"refreshToken", refresh_token}});
}

core::CoreResult<std::string> ticket_body(std::string_view server_id, std::string_view channel_id) {
    return text_object({{"serverId", server_id}, {"channelId", channel_id}});
}

}  // namespace zorvek::backend
