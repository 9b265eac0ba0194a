// The update client's origin and the URLs it resolves; nothing here is sent anywhere.
#include "zorvek/update/update_urls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine_test_support.hpp"
#include "zorvek/update/update_http_client.hpp"

namespace zorvek::update {
namespace {

using test::expect_error;

// Defaults to the development origin policy, under which only loopback origins are accepted;
// EXPECT rather than ASSERT because this helper returns a value.
UpdateHttpClient client_for(std::string_view base_url, core::UpdateOriginPolicy policy = core::development_origin_policy()) {
    auto client = build_update_http_client(base_url, 30, std::move(policy));
    EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error().diagnostic_message);
    return std::move(client).value();
}

// Takes value() without checking, so it is used only on texts that parse.
url::Url parsed(std::string_view text) { return url::parse(text).value(); }

TEST(UpdateHttpClient, BuildsOnTheCheckedOriginOrPassesTheOriginErrorOn) {
    EXPECT_EQ(client_for("  http://127.0.0.1:7878///  ").origin.href(), "http://127.0.0.1:7878/");
    EXPECT_EQ(client_for("https://Updates.Zorvek.Example:443", core::production_origin_policy({})).origin.href(),
              "https://updates.zorvek.example/");

    const auto refused = build_update_http_client("http://10.0.0.5:7878", 30, core::development_origin_policy());
    ASSERT_FALSE(refused.ok());
    expect_error(refused.error(), core::ErrorKind::Configuration, "Configuration is invalid.",
                 "development mode allows only loopback update origins", "http.origin");
}

TEST(UpdateHttpClient, SameOriginMeansSchemeHostAndEffectivePort) {
    const UpdateHttpClient client = client_for("http://localhost");
    const UpdateHttpClient production = client_for("https://updates.zorvek.example", core::production_origin_policy({}));
    const struct {
        const UpdateHttpClient& client;
        const char* url;
        std::optional<const char*> refusal;  // the diagnostic, when refused
    } cases[] = {
        {client, "http://localhost/game/latest.json?x=1#f", std::nullopt},
        {client, "http://LOCALHOST:80/game/a.bin", std::nullopt},
        {client, "http://localhost:8080/game/a.bin", "artifact URL changes the configured update origin"},
        {client, "https://localhost/game/a.bin", "artifact URL changes the configured update origin"},
        {client, "http://127.0.0.1/game/a.bin", "artifact URL changes the configured update origin"},
        {client, "http://user@localhost/game/a.bin", "update_base_url must not include credentials"},
        {production, "https://updates.zorvek.example:443/game/a.bin", std::nullopt},
        {production, "http://updates.zorvek.example:443/game/a.bin", "artifact URL changes the configured update origin"},
        {production, "https://mirror.zorvek.example/game/a.bin", "artifact URL changes the configured update origin"},
    };
    for (const auto& c : cases) {
        const auto checked = ensure_same_update_origin(c.client, parsed(c.url));
        ASSERT_EQ(checked.ok(), !c.refusal.has_value()) << c.url;
        if (!c.refusal) {
            continue;
        }
        // Credential refusals are told apart by their diagnostic prefix: they are Configuration
        // errors, while origin changes are ManifestValidation errors.
        const bool credentials = std::string_view(*c.refusal).starts_with("update_base_url");
        expect_error(checked.error(), credentials ? core::ErrorKind::Configuration : core::ErrorKind::ManifestValidation,
                     credentials ? "Configuration is invalid." : "Update URL is not allowed.", *c.refusal,
                     "http.origin");
    }
}

// Relative texts resolve against the origin's root. Dot segments can climb no higher than "/", so
// "game/files/../../../etc/passwd" stays on the origin as "/etc/passwd". A space becomes "%20" and
// "#1.pak" becomes a fragment. A leading "/" or "//" is refused before resolution, and absolute
// URLs must keep the origin.
TEST(UpdateUrls, ArtifactUrlsResolveUnderTheOriginAndNeverLeaveIt) {
    const UpdateHttpClient client = client_for("http://127.0.0.1:7878");
    const struct {
        const char* text;
        const char* href;  // empty when refused
        const char* user_message;
        const char* diagnostic;
        const char* operation;
    } cases[] = {
        {"game/latest.json", "http://127.0.0.1:7878/game/latest.json", "", "", ""},
        {"", "http://127.0.0.1:7878/", "", "", ""},
        {"game/files/../../../etc/passwd", "http://127.0.0.1:7878/etc/passwd", "", "", ""},
        {"game/files/a b#1.pak", "http://127.0.0.1:7878/game/files/a%20b#1.pak", "", "", ""},
        {"http://127.0.0.1:7878/game/x.bin", "http://127.0.0.1:7878/game/x.bin", "", "", ""},
        {"/game/latest.json", "", "Update URL is invalid.", "relative artifact URL must not start with /", "http.url"},
        {"//127.0.0.1:7878/game/latest.json", "", "Update URL is invalid.",
         "relative artifact URL must not start with /", "http.url"},
        {"http://127.0.0.1:7879/game/x.bin", "", "Update URL is not allowed.",
         "artifact URL changes the configured update origin", "http.origin"},
        {"https://127.0.0.1:7878/game/x.bin", "", "Update URL is not allowed.",
         "artifact URL changes the configured update origin", "http.origin"},
        {"http://[::1/x", "", "Update URL is invalid.", "relative artifact URL could not be resolved", "http.url"},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_artifact_url(client, c.text);
        // An empty expected href marks a case that must be refused.
        if (*c.href != '\0') {
            ASSERT_TRUE(resolved.ok()) << c.text << ": " << resolved.error().diagnostic_message;
            EXPECT_EQ(resolved->href(), c.href) << c.text;
            continue;
        }
        ASSERT_FALSE(resolved.ok()) << c.text;
        expect_error(resolved.error(), core::ErrorKind::ManifestValidation, c.user_message, c.diagnostic, c.operation);
        // A source message is present only for the text that failed to parse, whose diagnostic
        // ends in "resolved"; refusals decided by the checks themselves carry none.
        EXPECT_EQ(resolved.error().source_message.has_value(), std::string_view(c.diagnostic).ends_with("resolved"))
            << c.text;
    }
    // The version is placed under game/manifests/ with ".json" appended; "+build.7" is kept as
    // written.
    EXPECT_EQ(release_manifest_url(client, "1.2.0-beta.1+build.7").value().href(),
              "http://127.0.0.1:7878/game/manifests/1.2.0-beta.1+build.7.json");
}

// The signature URL replaces a trailing ".json" with ".sig". The match is case-sensitive and must
// end the whole href, so ".JSON" or a query string is refused. Even the bare path "/.json" becomes
// "/.sig", and the manifest must also be on the configured origin.
TEST(UpdateUrls, DetachedSignatureSitsBesideTheManifest) {
    const UpdateHttpClient client = client_for("http://127.0.0.1:7878");
    const struct {
        const char* manifest;
        const char* signature;  // empty when refused
        const char* diagnostic;
    } cases[] = {
        {"http://127.0.0.1:7878/game/manifests/1.2.0.json", "http://127.0.0.1:7878/game/manifests/1.2.0.sig", ""},
        {"http://127.0.0.1:7878/.json", "http://127.0.0.1:7878/.sig", ""},
        {"http://127.0.0.1:7878/game/manifests/1.2.0.JSON", "",
         "manifest URL must end with .json to resolve detached signature"},
        {"http://127.0.0.1:7878/game/manifests/1.2.0.json?v=2", "",
         "manifest URL must end with .json to resolve detached signature"},
        {"http://127.0.0.1:9999/game/manifests/1.2.0.json", "", "artifact URL changes the configured update origin"},
    };
    for (const auto& c : cases) {
        const auto signature = detached_signature_url(client, parsed(c.manifest));
        if (*c.signature != '\0') {
            ASSERT_TRUE(signature.ok()) << c.manifest;
            EXPECT_EQ(signature->href(), c.signature);
            continue;
        }
        ASSERT_FALSE(signature.ok()) << c.manifest;
        EXPECT_EQ(signature.error().diagnostic_message, c.diagnostic) << c.manifest;
        // Origin refusals keep the origin check's messages and operation; the suffix refusal gets
        // its own "manifest.signature_url" operation.
        const bool origin = std::string_view(c.diagnostic).starts_with("artifact");
        EXPECT_EQ(signature.error().user_message, origin ? "Update URL is not allowed." : "Manifest URL is invalid.");
        EXPECT_EQ(signature.error().operation, origin ? "http.origin" : "manifest.signature_url");
    }
}

}  // namespace
}  // namespace zorvek::update
