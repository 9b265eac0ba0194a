/*
 * Tests the backend's request helpers: the order of the credential rules, the compact JSON bodies
 * of login, refresh and ticket requests, and the JSON views of session and core status. Each case
 * compares the exact output text or the exact error through expect_error. The credential cases are
 * table-driven, and an empty diagnostic marks a pair that must be accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend_error_expect.hpp"
#include "zorvek/backend/backend_status.hpp"
#include "zorvek/backend/request_bodies.hpp"

namespace zorvek::backend {
namespace {

TEST(BackendCredentials, RulesInOrder) {
    // Ten bytes is the shortest password the cases accept. Nine and 129 are rejected, and 128 is
    // accepted.
    const std::string ten(10, 'p');
    // The error constructors redact every word that names a password, this diagnostic's first word too.
    constexpr std::string_view kPasswordLength = "[REDACTED] length is invalid";
    struct Case {
        std::string login_id;
        std::string password;
        std::string_view diagnostic;  // empty: accepted
    };
    // The password rule counts characters, not bytes: a two-byte character makes nine characters
    // pass at ten bytes and fails eight characters at nine bytes.
    const Case cases[] = {
        {"abc", ten, ""},
        {std::string(24, 'a'), std::string(128, 'p'), ""},
        {"A_z09", "\xc3\xa1" "12345678", ""},  // nine characters, ten bytes
        {"ab", ten, "login ID must contain 3 to 24 characters"},
        {std::string(25, 'a'), ten, "login ID must contain 3 to 24 characters"},
        {" abc", ten, "login ID must contain 3 to 24 characters"},
        {"abc\t", ten, "login ID must contain 3 to 24 characters"},
        {"abc\xc2\xa0", ten, "login ID must contain 3 to 24 characters"},  // no-break space at the end
        // The length rule comes first, so a short ID with a bad character reports its length.
        {"a-", "x", "login ID must contain 3 to 24 characters"},
        {"ab-c", ten, "login ID may contain only letters, digits, and underscore"},
        {"ab c", ten, "login ID may contain only letters, digits, and underscore"},
        {"\xc3\xa1" "bc", ten, "login ID may contain only letters, digits, and underscore"},
        {"abc", std::string(9, 'p'), kPasswordLength},
        {"abc", std::string(129, 'p'), kPasswordLength},
        {"abc", "\xc3\xa1" "1234567", kPasswordLength},  // eight characters, nine bytes
    };
    for (const Case& c : cases) {
        const auto checked = validate_login_credentials(c.login_id, c.password);
        if (c.diagnostic.empty()) {
            EXPECT_TRUE(checked.ok()) << c.login_id;
        } else {
            // ASSERT stops the case here, so error() is never read from a successful result.
            ASSERT_FALSE(checked.ok()) << c.login_id;
            expect_error(checked.error(), configuration(c.diagnostic, "core.auth.validate"));
        }
    }
}

TEST(BackendRequestBodies, CompactInOrderAndUnchanged) {
    EXPECT_EQ(credentials_body("abc", "0123456789").value(), R"({"loginId":"abc","password":"0123456789"})");
    EXPECT_EQ(credentials_body("abc", "p\"\\\n\x01\xc3\xa9/").value(),
              "{\"loginId\":\"abc\",\"password\":\"p\\\"\\\\\\n\\u0001\xc3\xa9/\"}");
    EXPECT_EQ(refresh_body(" r ").value(), R"({"refreshToken":" r "})");
    // Values are never trimmed: their spaces stay, and the tab is written as the escape \t.
    EXPECT_EQ(ticket_body(" s1 ", "c\t1").value(), R"({"serverId":" s1 ","channelId":"c\t1"})");

    // The trailing byte is not valid UTF-8, so serialization fails instead of passing it on.
    const auto broken = credentials_body("abc", "0123456789\xff");
    ASSERT_FALSE(broken.ok());
    expect_error(broken.error(), {core::ErrorKind::ManifestValidation, "Requisicao local invalida.",
                                  "backend request JSON could not be serialized", "core.post", false});
}

TEST(BackendStatusRecords, SessionViewHoldsNoTokenAndAbsentValuesAreNull) {
    AuthTokenResponse session{{"42", "abc", "active"}, "Bearer", "access-secret", "2030-01-01T00:00:00Z",
                              "refresh-secret", "2030-02-01T00:00:00Z"};
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    // Only the account and the two expiry times reach the output; both token strings are dropped.
    serialize_auth_session_status(writer, auth_session_status_from_token(session));
    EXPECT_EQ(out, R"({"authenticated":true,"account":{"accountId":"42","loginId":"abc","status":"active"},)"
                   R"("accessTokenExpiresAtUtc":"2030-01-01T00:00:00Z","refreshTokenExpiresAtUtc":"2030-02-01T00:00:00Z"})");

    // The buffer is cleared and each check gets a new writer, so every output is compared alone.
    out.clear();
    json::Writer signed_out(out, json::Layout::Compact);
    // Every absent value in a default status is written as null rather than left out.
    serialize_auth_session_status(signed_out, AuthSessionStatus{});
    EXPECT_EQ(out, R"({"authenticated":false,"account":null,"accessTokenExpiresAtUtc":null,"refreshTokenExpiresAtUtc":null})");

    out.clear();
    json::Writer status(out, json::Layout::Compact);
    // The empty version becomes null, and the error is written as a nested object.
    serialize_core_status(status, CoreStatus{"http://127.0.0.1:8080", true, false, std::nullopt,
                                             CoreStatusError{"UPDATE_SERVER_UNAVAILABLE", "API do jogo indisponivel."}});
    EXPECT_EQ(out, R"({"baseUrl":"http://127.0.0.1:8080","live":true,"ready":false,"version":null,)"
                   R"("error":{"code":"UPDATE_SERVER_UNAVAILABLE","message":"API do jogo indisponivel."}})");
}

}  // namespace
}  // namespace zorvek::backend
