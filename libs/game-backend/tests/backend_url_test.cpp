/*
 * Tests the backend origin rules through parse_backend_base_url and resolve_backend_url, using a
 * table-driven fake resolver in place of DNS. Development mode is expected to accept only loopback
 * addresses and to pin named hosts to their checked addresses. Production mode is expected to
 * accept only the trusted host over https on its default port. Every request path must stay under
 * its base and be checked and pinned again when it is made.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "backend_error_expect.hpp"
#include "zorvek/backend/backend_url.hpp"

namespace zorvek::backend {
namespace {

// Answers from a fixed table instead of the machine's resolver, and records what it was asked.
struct FakeResolver {
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> asked;

    // The returned function captures this, so the FakeResolver must outlive every base built with
    // it; each call records host:port, and a host missing from answers fails like an unknown name.
    HostResolver function() {
        return [this](const std::string& host, std::uint16_t port) -> zorvek::Result<std::vector<IpAddress>, std::string> {
            asked.push_back(host + ":" + std::to_string(port));
            const auto found = answers.find(host);
            if (found == answers.end()) {
                return fail(std::string("Name or service not known"));
            }
            std::vector<IpAddress> addresses;
            for (const auto& text : found->second) {
                // Dereferences without a check, so every entry in answers must be a valid address
                // literal.
                addresses.push_back(*parse_ip_address(text));
            }
            return addresses;
        };
    }
};

std::vector<std::string> texts(const std::vector<IpAddress>& addresses) {
    std::vector<std::string> out;
    for (const auto& address : addresses) {
        out.push_back(address.text());
    }
    return out;
}

constexpr std::string_view kNotLocal = "launcher may connect only to the local backend in this mode";

// An empty diagnostic marks a case expected to succeed; then href and pinned are checked,
// otherwise diagnostic and operation.
struct OriginCase {
    std::string_view text;
    std::string_view href;                // the base URL when accepted
    std::vector<std::string> pinned;      // the addresses the connection is pinned to
    std::string_view diagnostic;          // when refused
    std::string_view operation;
};

TEST(BackendOrigin, DevelopmentAcceptsOnlyLoopback) {
    FakeResolver resolver;
    resolver.answers = {
        {"loopback.test", {"127.0.0.2", "::1"}},
        {"mixed.test", {"127.0.0.1", "10.0.0.5"}},
        {"mapped.test", {"::ffff:127.0.0.1"}},
        {"empty.test", {}},
    };
    const OriginCase cases[] = {
        {"http://localhost:9000", "http://localhost:9000/", {"127.0.0.1", "::1"}, "", ""},
        {"http://LOCALHOST:9000///", "http://localhost:9000/", {"127.0.0.1", "::1"}, "", ""},
        {"http://127.10.0.1:8080", "http://127.10.0.1:8080/", {}, "", ""},
        {"http://[::1]:8080", "http://[::1]:8080/", {}, "", ""},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443/", {}, "", ""},
        {"http://127.0.0.1:8080/game", "http://127.0.0.1:8080/game/", {}, "", ""},
        {"http://loopback.test:8080", "http://loopback.test:8080/", {"127.0.0.2", "::1"}, "", ""},
        {"http://10.0.0.5:8080", "", {}, kNotLocal, "core.origin"},
        {"http://[::ffff:127.0.0.1]:8080", "", {}, kNotLocal, "core.origin"},
        {"http://[::2]:8080", "", {}, kNotLocal, "core.origin"},
        {"http://localhost.:8080", "", {}, kNotLocal, "core.origin"},
        {"http://mixed.test", "", {}, kNotLocal, "core.origin"},
        {"http://mapped.test", "", {}, kNotLocal, "core.origin"},
        {"http://empty.test", "", {}, kNotLocal, "core.origin"},
        {"http://nonexistent.invalid:8080", "", {}, kNotLocal, "core.origin"},
        {"ftp://127.0.0.1", "", {}, "backend URL must use http or https", "core.base_url"},
        {"http://user@127.0.0.1:8080", "", {}, "local backend URL must not include credentials", "core.base_url"},
        {"http://:secret@localhost", "", {}, "local backend URL must not include credentials", "core.base_url"},
        {"", "", {}, "backend base URL is invalid", "core.base_url"},
        {"127.0.0.1:8080", "", {}, "backend base URL is invalid", "core.base_url"},
    };
    for (const OriginCase& c : cases) {
        auto base = parse_backend_base_url(c.text, false, resolver.function());
        if (c.diagnostic.empty()) {
            ASSERT_TRUE(base.ok()) << c.text << ": " << base.error().diagnostic_message;
            EXPECT_EQ(base.value().base_url.href(), c.href);
            // Each accepted base must also resolve a real path, and the pins compared are the ones
            // from that request's own check.
            auto request = resolve_backend_url(base.value(), "health/live");
            ASSERT_TRUE(request.ok()) << c.text;
            EXPECT_EQ(texts(request.value().pinned_addresses), c.pinned) << c.text;
        } else {
            ASSERT_FALSE(base.ok()) << c.text;
            // A refused base must carry the configuration kind with no retry.
            expect_error(base.error(), configuration(c.diagnostic, c.operation));
        }
    }
    // A failed parse keeps the parser's reason.
    auto empty = parse_backend_base_url("", false, resolver.function());
    ASSERT_FALSE(empty.ok());
    // The URL parser's reason is kept as source_message, apart from the diagnostic.
    EXPECT_EQ(empty.error().source_message, std::optional<std::string>("relative URL without a base"));
}

TEST(BackendOrigin, DevelopmentLooksUpNamesWithTheirPortOnly) {
    FakeResolver resolver;
    resolver.answers = {{"loopback.test", {"127.0.0.1"}}};
    for (const char* text : {"http://loopback.test", "https://loopback.test", "http://loopback.test:9000",
                             "http://localhost", "http://127.0.0.1", "http://[::1]"}) {
        ASSERT_TRUE(parse_backend_base_url(text, false, resolver.function()).ok()) << text;
    }
    // Only names are looked up, each with its explicit port or the scheme default, 80 for http and
    // 443 for https; localhost and literals never reach the resolver.
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"loopback.test:80", "loopback.test:443", "loopback.test:9000"}));
}

TEST(BackendOrigin, ProductionAcceptsOnlyTheTrustedHostOverHttps) {
    FakeResolver resolver;
    // Case is folded, :443 is dropped from the href and /v2// ends with one slash; only the exact
    // trusted host passes, so a longer name that begins with it is refused, as are a custom port,
    // plain http and a loopback literal.
    const OriginCase cases[] = {
        {"https://api.zorvek.example", "https://api.zorvek.example/", {}, "", ""},
        {"https://API.Zorvek.Example:443/", "https://api.zorvek.example/", {}, "", ""},
        {"https://api.zorvek.example/v2//", "https://api.zorvek.example/v2/", {}, "", ""},
        {"https://api.zorvek.example:8443", "", {}, "production backend URL must not use a custom port", "core.base_url"},
        {"http://api.zorvek.example", "", {}, "production backend URL must use https", "core.base_url"},
        {"https://other.example", "", {}, "production launcher may connect only to the trusted backend origin", "core.origin"},
        {"https://api.zorvek.example.evil.test", "", {},
         "production launcher may connect only to the trusted backend origin", "core.origin"},
        {"https://127.0.0.1", "", {}, "production launcher may connect only to the trusted backend origin", "core.origin"},
        {"ftp://api.zorvek.example", "", {}, "backend URL must use http or https", "core.base_url"},
        {"https://u:p@api.zorvek.example", "", {}, "local backend URL must not include credentials", "core.base_url"},
    };
    for (const OriginCase& c : cases) {
        auto base = parse_backend_base_url(c.text, true, resolver.function());
        if (c.diagnostic.empty()) {
            ASSERT_TRUE(base.ok()) << c.text << ": " << base.error().diagnostic_message;
            EXPECT_EQ(base.value().base_url.href(), c.href);
        } else {
            ASSERT_FALSE(base.ok()) << c.text;
            expect_error(base.error(), configuration(c.diagnostic, c.operation));
        }
    }
    // Production never calls the resolver, not even for refused hosts.
    EXPECT_TRUE(resolver.asked.empty());
}

TEST(BackendUrl, RelativePathsStayUnderTheBase) {
    FakeResolver resolver;
    auto root = parse_backend_base_url("http://127.0.0.1:8080", false, resolver.function());
    // /game/// becomes /game/, so paths resolve under game.
    auto nested = parse_backend_base_url("http://127.0.0.1:8080/game///", false, resolver.function());
    auto plain = parse_backend_base_url("http://127.0.0.1", false, resolver.function());
    ASSERT_TRUE(root.ok() && nested.ok() && plain.ok());
    struct Case {
        const BackendBase* base;
        std::string_view path;
        std::string_view href;
        std::string_view diagnostic;
        std::string_view operation;
    };
    const Case cases[] = {
        {&root.value(), "api/v1/servers", "http://127.0.0.1:8080/api/v1/servers", "", ""},
        {&nested.value(), "api/v1/servers", "http://127.0.0.1:8080/game/api/v1/servers", "", ""},
        {&plain.value(), "http://127.0.0.1:80/health/live", "http://127.0.0.1/health/live", "", ""},
        {&root.value(), "/api/v1/servers", "", "backend path is not allowed", "core.url"},
        {&root.value(), "api/../x", "", "backend path is not allowed", "core.url"},
        {&root.value(), "api\\v1", "", "backend path is not allowed", "core.url"},
        {&root.value(), "//10.0.0.5/x", "", "backend path is not allowed", "core.url"},
        {&root.value(), "http://[::1", "", "backend path could not be resolved", "core.url"},
        {&root.value(), "http://10.0.0.5:8080/x", "", "backend request escaped the configured local origin", "core.origin"},
        {&root.value(), "https://127.0.0.1:8080/x", "", "backend request escaped the configured local origin", "core.origin"},
        {&root.value(), "http://127.0.0.1:8081/x", "", "backend request escaped the configured local origin", "core.origin"},
        {&root.value(), "http://localhost:8080/x", "", "backend request escaped the configured local origin", "core.origin"},
    };
    for (const Case& c : cases) {
        auto request = resolve_backend_url(*c.base, c.path);
        if (c.diagnostic.empty()) {
            ASSERT_TRUE(request.ok()) << c.path << ": " << request.error().diagnostic_message;
            EXPECT_EQ(request.value().url.href(), c.href);
        } else {
            ASSERT_FALSE(request.ok()) << c.path;
            expect_error(request.error(), configuration(c.diagnostic, c.operation));
        }
    }
    // Display text drops the trailing slash the base keeps.
    EXPECT_EQ(base_url_display_text(nested.value()), "http://127.0.0.1:8080/game");
    EXPECT_EQ(base_url_display_text(root.value()), "http://127.0.0.1:8080");
}

// A name whose answers change between the check and the request is judged again at the request, and
// the request is pinned to what that check accepted.
TEST(BackendUrl, EveryRequestIsCheckedAndPinnedAgain) {
    FakeResolver resolver;
    resolver.answers = {{"flip.test", {"127.0.0.1"}}};
    auto base = parse_backend_base_url("http://flip.test:8080", false, resolver.function());
    ASSERT_TRUE(base.ok());
    resolver.answers["flip.test"] = {"127.0.0.9"};
    auto first = resolve_backend_url(base.value(), "api/v1/servers");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(texts(first.value().pinned_addresses), std::vector<std::string>{"127.0.0.9"});
    // Now the name leaves loopback, so the request fails even though the base was accepted.
    resolver.answers["flip.test"] = {"203.0.113.7"};
    auto second = resolve_backend_url(base.value(), "api/v1/servers");
    ASSERT_FALSE(second.ok());
    expect_error(second.error(), configuration(kNotLocal, "core.origin"));
}

}  // namespace
}  // namespace zorvek::backend
