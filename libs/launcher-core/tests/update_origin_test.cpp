/*
 * Tests how an update base URL is checked. parse_update_origin trims the text, parses it as a URL,
 * requires a bare origin, and applies scheme, credential and host rules from a development or
 * production policy; an accepted origin is returned in normalized form through href(). Each
 * refusal must carry a fixed diagnostic, Configuration kind and "http.origin" operation. The
 * production policy's trusted host set is built from an explicit list, a separated text value or
 * an environment variable, and it always includes the built-in update host.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "zorvek/core/update_origin.hpp"

namespace zorvek::core {
namespace {

// One input with its expected outcome. An accepted case gives only the href. A refused case gives
// the diagnostic and, when the URL parser adds one, the source message.
struct OriginCase {
    std::string_view text;
    // The href of the accepted origin, or empty when the text is refused.
    std::string_view href;
    std::string_view diagnostic = {};
    std::optional<std::string_view> source = std::nullopt;
};

// Exact diagnostic texts. The order in which they appear for mixed faults shows the order of the
// checks.
constexpr std::string_view kNotOrigin = "update_base_url must be an origin without a path, query, or fragment";
constexpr std::string_view kNotParsed = "update_base_url could not be parsed";
constexpr std::string_view kScheme = "update_base_url must use http or https";
constexpr std::string_view kCredentials = "update_base_url must not include credentials";
constexpr std::string_view kDevLoopback = "development mode allows only loopback update origins";
constexpr std::string_view kProdLocalhost = "production mode does not allow localhost update origins";
constexpr std::string_view kProdHttps = "production update origins must use HTTPS";
constexpr std::string_view kProdTrust = "production update origin host is not trusted";

// A non-empty href means the text must be accepted. Otherwise every shared refusal field is
// checked, and the source must be absent when the case gives none.
void check_cases(const UpdateOriginPolicy& policy, std::initializer_list<OriginCase> cases) {
    for (const auto& c : cases) {
        const auto result = parse_update_origin(c.text, policy);
        if (!c.href.empty()) {
            ASSERT_TRUE(result.ok()) << "'" << c.text << "': " << result.error().diagnostic_message;
            EXPECT_EQ(result.value().href(), c.href) << c.text;
            continue;
        }
        // result.value() is only evaluated when the assertion fails, which is when the result is
        // ok.
        ASSERT_FALSE(result.ok()) << "'" << c.text << "' gave " << result.value().href();
        const LauncherError& error = result.error();
        EXPECT_EQ(error.diagnostic_message, c.diagnostic) << c.text;
        EXPECT_EQ(error.kind, ErrorKind::Configuration) << c.text;
        EXPECT_EQ(error.user_message, "Configuration is invalid.") << c.text;
        EXPECT_EQ(error.operation, "http.origin") << c.text;
        EXPECT_FALSE(error.retryable) << c.text;
        EXPECT_EQ(error.source_message, c.source ? std::optional<std::string>(*c.source) : std::nullopt) << c.text;
    }
}

// Development accepts loopback hosts only and normalizes them: shorthand and hex IPv4, the whole
// 127.x range, compressed IPv6, lower-cased names, a default port dropped and a doubled trailing
// slash collapsed. A trailing-dot "localhost." and an IPv4-mapped address are not loopback. The
// scheme is checked before credentials.
TEST(UpdateOrigin, DevelopmentPolicyAdmitsLoopbackOriginsOnly) {
    check_cases(development_origin_policy(),
                {
                    {" http://127.0.0.1:7878// ", "http://127.0.0.1:7878/"},
                    {"http://127.0.0.1:7878", "http://127.0.0.1:7878/"},
                    {"http://127.0.0.1:7878/", "http://127.0.0.1:7878/"},
                    {"\xE3\x80\x80http://127.0.0.1:7878\xC2\xA0", "http://127.0.0.1:7878/"},  // Unicode blanks
                    {"http://LOCALHOST:1", "http://localhost:1/"},
                    {"http://127.1:7878", "http://127.0.0.1:7878/"},
                    {"http://0x7f.0.0.1:80", "http://127.0.0.1/"},
                    {"https://127.254.3.4", "https://127.254.3.4/"},
                    {"http://[::1]:7878", "http://[::1]:7878/"},
                    {"http://[0:0::1]:7878", "http://[::1]:7878/"},
                    {"http://127.0.0.1:7878/game", "", kNotOrigin},
                    {"http://127.0.0.1:7878/game/", "", kNotOrigin},
                    {"http://127.0.0.1:7878?channel=beta", "", kNotOrigin},
                    {"http://127.0.0.1:7878/?", "", kNotOrigin},
                    {"http://127.0.0.1:7878#top", "", kNotOrigin},
                    {"http://user:pw@127.0.0.1:7878", "", kCredentials},
                    {"http://user@localhost", "", kCredentials},
                    {"ftp://127.0.0.1", "", kScheme},
                    {"file:///srv/updates", "", kScheme},
                    {"ftp://user:pw@127.0.0.1/x", "", kScheme},  // the scheme is checked first
                    {"http://updates.zorvek.example", "", kDevLoopback},
                    {"http://localhost.:7878", "", kDevLoopback},
                    {"http://localhost.example:7878", "", kDevLoopback},
                    {"http://128.0.0.1", "", kDevLoopback},
                    {"http://[::2]", "", kDevLoopback},
                    {"http://[::ffff:127.0.0.1]", "", kDevLoopback},  // IPv4-mapped is not ::1
                    {"http://127.0.0.1:99999", "", kNotParsed, "invalid port number"},
                    {"http://127.0.0.999", "", kNotParsed, "invalid IPv4 address"},
                    {"localhost:7878", "", kScheme},  // "localhost" reads as a scheme
                    {"127.0.0.1:7878", "", kNotParsed, "relative URL without a base"},
                    {"localhost", "", kNotParsed, "relative URL without a base"},
                    {"", "", kNotParsed, "relative URL without a base"},
                    {"http://", "", kNotParsed, "empty host"},
                });
}

TEST(UpdateOrigin, ProductionPolicyAdmitsTrustedHttpsHostsOnly) {
    // The extra host is lower-cased and added to the built-in one. The default port 443 is
    // dropped. Localhost is refused before the HTTPS rule, and the HTTPS rule is checked before
    // trust. A trusted host used as a prefix of another name does not count as trusted.
    check_cases(production_origin_policy({"Mirror.Example.NET"}),
                {
                    {"https://updates.zorvek.example", "https://updates.zorvek.example/"},
                    {" HTTPS://Updates.Zorvek.EXAMPLE:443/ ", "https://updates.zorvek.example/"},
                    {"https://mirror.example.net:8443//", "https://mirror.example.net:8443/"},
                    {"http://updates.zorvek.example", "", kProdHttps},
                    {"https://evil.example", "", kProdTrust},
                    {"https://updates.zorvek.example.evil.example", "", kProdTrust},
                    {"http://evil.example", "", kProdHttps},  // the scheme is checked before trust
                    {"http://localhost:7878", "", kProdLocalhost},
                    {"https://LocalHost", "", kProdLocalhost},
                    {"https://127.0.0.1", "", kProdLocalhost},
                    {"https://[::1]", "", kProdLocalhost},
                    {"https://user:pw@updates.zorvek.example", "", kCredentials},
                    {"https://updates.zorvek.example/game", "", kNotOrigin},
                    {"https://updates.zorvek.example?x=1", "", kNotOrigin},
                    {"https://updates.zorvek.example#x", "", kNotOrigin},
                    {"ftp://updates.zorvek.example", "", kScheme},
                    {"https://updates.zorvek.example:0x1", "", kNotParsed, "invalid port number"},
                });
}

TEST(UpdateOrigin, LoopbackInProductionOnlyWhenThePolicyAllowsIt) {
    UpdateOriginPolicy policy = production_origin_policy({});
    // With this flag, loopback origins pass even over plain http, but other hosts still need
    // HTTPS.
    policy.allow_loopback_in_production = true;
    check_cases(policy, {
                            {"http://127.0.0.1:7878", "http://127.0.0.1:7878/"},
                            {"http://localhost", "http://localhost/"},
                            {"http://updates.zorvek.example", "", kProdHttps},
                        });
}

// validate_update_origin takes an already-parsed URL and does not reject a path, though it still
// enforces the scheme.
TEST(UpdateOrigin, ValidateChecksAParsedUrlWithoutNormalizingIt) {
    const auto with_path = url::parse("http://127.0.0.1:7878/game/latest.json").value();
    EXPECT_TRUE(validate_update_origin(with_path, development_origin_policy()).ok());
    const auto mailto = url::parse("mailto:ops@example.org").value();
    EXPECT_EQ(validate_update_origin(mailto, development_origin_policy()).error().diagnostic_message, kScheme);
}

TEST(UpdateOrigin, ProductionOriginAndPolicyShareTheUpdateHost) {
    // The constant has no trailing slash, and it must still parse under its own policy.
    EXPECT_EQ(production_update_origin(), "https://updates.zorvek.example");
    const auto policy = production_origin_policy({});
    EXPECT_TRUE(policy.production);
    EXPECT_FALSE(policy.allow_loopback_in_production);
    EXPECT_EQ(policy.trusted_hosts, std::set<std::string>{"updates.zorvek.example"});
    EXPECT_TRUE(parse_update_origin(production_update_origin(), policy).ok());

    const auto development = development_origin_policy();
    EXPECT_FALSE(development.production);
    EXPECT_TRUE(development.trusted_hosts.empty());
    EXPECT_FALSE(development.allow_loopback_in_production);
}

TEST(UpdateOrigin, TrustedHostsListReading) {
    // Only production_origin_policy adds the built-in host. trusted_update_hosts_from_value on its
    // own returns an empty set for text made only of separators.
    const auto hosts = [](std::optional<std::string_view> value) {
        return production_origin_policy(trusted_update_hosts_from_value(value)).trusted_hosts;
    };
    EXPECT_EQ(hosts(std::nullopt), std::set<std::string>{"updates.zorvek.example"});
    EXPECT_EQ(hosts(""), std::set<std::string>{"updates.zorvek.example"});
    EXPECT_EQ(hosts(" Mirror.Example.NET, cdn.example;;backup.example  \xE2\x80\x83,"),
              (std::set<std::string>{"backup.example", "cdn.example", "mirror.example.net", "updates.zorvek.example"}));
    // Only ",", ";" and " " separate; a tab inside stays part of an (unmatchable) entry.
    EXPECT_EQ(hosts("a.example\tb.example"), (std::set<std::string>{"a.example\tb.example", "updates.zorvek.example"}));
    // A value that is not UTF-8 adds nothing.
    EXPECT_EQ(hosts("cdn.example,\xFF"), std::set<std::string>{"updates.zorvek.example"});
    EXPECT_TRUE(trusted_update_hosts_from_value(" , ;").empty());

    // A queried host is trimmed and lower-cased before lookup. A port makes it a different string,
    // and an empty set trusts nothing.
    EXPECT_TRUE(is_trusted_host({"cdn.example"}, " CDN.Example "));
    EXPECT_FALSE(is_trusted_host({"cdn.example"}, "cdn.example:443"));
    EXPECT_FALSE(is_trusted_host({}, "cdn.example"));
}

TEST(UpdateOrigin, ProductionPolicyReadsTheEnvironmentVariable) {
    // setenv and unsetenv are POSIX. The variable is read when the policy is built and then
    // cleared, so later tests see it unset.
    ASSERT_EQ(::setenv(kTrustedUpdateHostsVariable, "CDN.example;mirror.example", 1), 0);
    const auto policy = production_origin_policy_from_environment();
    ::unsetenv(kTrustedUpdateHostsVariable);
    EXPECT_EQ(policy.trusted_hosts,
              (std::set<std::string>{"cdn.example", "mirror.example", "updates.zorvek.example"}));
    EXPECT_TRUE(parse_update_origin("https://cdn.example", policy).ok());
    // With the variable unset, the environment policy equals the one built from an empty list.
    EXPECT_EQ(production_origin_policy_from_environment(), production_origin_policy({}));
}

}  // namespace
}  // namespace zorvek::core
