/*
 * Turns a login's token reply into the session status the launcher reports, and writes that status
 * and the backend's core status as JSON objects. Each writer emits its keys in a fixed order and
 * writes null for any optional part that is absent, handing nested records to the record
 * serializers.
 */
#include "zorvek/backend/backend_status.hpp"

namespace zorvek::backend {

// Always marks the session authenticated; the account and both expiry times are taken from the
// token reply unchanged.
AuthSessionStatus auth_session_status_from_token(const AuthTokenResponse& session) {
    return AuthSessionStatus{true, session.account, session.access_token_expires_at_utc,
                             session.refresh_token_expires_at_utc};
}

void serialize_auth_session_status(json::Writer& writer, const AuthSessionStatus& status) {
    writer.begin_object();
    writer.key("authenticated");
    writer.boolean(status.authenticated);
    writer.key("account");
    if (status.account) {
        serialize_auth_account_response(writer, *status.account);
    } else {
        writer.null();
    }
    writer.key("accessTokenExpiresAtUtc");
    writer.string_or_null(status.access_token_expires_at_utc);
    writer.key("refreshTokenExpiresAtUtc");
    writer.string_or_null(status.refresh_token_expires_at_utc);
    writer.end_object();
}

void serialize_core_status(json::Writer& writer, const CoreStatus& status) {
    writer.begin_object();
    writer.key("baseUrl");
    writer.string(status.base_url);
    writer.key("live");
    writer.boolean(status.live);
    writer.key("ready");
    writer.boolean(status.ready);
    writer.key("version");
    if (status.version) {
        serialize_system_version_response(writer, *status.version);
    } else {
        writer.null();
    }
    writer.key("error");
    if (status.error) {
        serialize_core_status_error(writer, *status.error);
    } else {
        writer.null();
    }
    writer.end_object();
}

}  // namespace zorvek::backend
