#include <gtest/gtest.h>

#include <string>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/text_rules.hpp"

namespace zorvek::contract {
namespace {

TEST(HttpUrlRule, AcceptsAbsoluteHttpAndHttpsUrls) {
    const std::string_view accepted[] = {
        "https://updates.zorvek.example/game/manifests/1.2.0.json",
        "HTTPS://Updates.Zorvek.EXAMPLE/game/",  // the parser lower-cases the scheme
        "http://127.0.0.1:7878/game/latest.json",
        "http://127.1:7878",
        "http://[::1]:8080/news/latest.json?x=1#top",
        " \thttps://example.org/notes\n",  // surrounding blanks and controls are ignored by the parser
        "https://example.org:443/",
        "https://@example.org/",  // an empty user name is no credential
    };
    for (const auto text : accepted) {
        EXPECT_TRUE(validate_http_url(text, "manifest_url").ok()) << text;
    }
}

TEST(HttpUrlRule, RefusesWithTheFieldNameAndTheFirstFailingCheck) {
    const struct {
        std::string_view text;
        std::string_view field;
        std::string_view message;
    } cases[] = {
        {"game/latest.json", "manifest_url", "manifest_url must be an absolute URL"},
        {"/game/latest.json", "base_url", "base_url must be an absolute URL"},
        {"", "notes_url", "notes_url must be an absolute URL"},
        {"http://", "image_url", "image_url must be an absolute URL"},
        {"https://example.org:99999/", "link_url", "link_url must be an absolute URL"},
        {"https://exa mple.org/", "link_url", "link_url must be an absolute URL"},
        {"http://1.2.3.999/", "base_url", "base_url must be an absolute URL"},
        {"ftp://example.org/manifest.json", "manifest_url", "manifest_url must use http or https"},
        {"file:///etc/passwd", "manifest_url", "manifest_url must use http or https"},
        {"mailto:updates@example.org", "link_url", "link_url must use http or https"},
        {"httpx://example.org/", "base_url", "base_url must use http or https"},
        {"ftp://user:pass@example.org/", "base_url", "base_url must use http or https"},  // scheme before credentials
        {"https://user:pass@example.org/m.json", "manifest_url", "manifest_url must not include credentials"},
        {"https://user@example.org/", "manifest_url", "manifest_url must not include credentials"},
        {"https://:secret@example.org/", "manifest_url", "manifest_url must not include credentials"},
    };
    for (const auto& c : cases) {
        const auto result = validate_http_url(c.text, c.field);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error().code, ContractErrorCode::InvalidManifest) << c.text;
        EXPECT_EQ(result.error().message, c.message) << c.text;
    }
    EXPECT_EQ(format_contract_error(validate_http_url("ftp://x/", "manifest_url").error()),
              "InvalidManifest: manifest_url must use http or https");
}

}  // namespace
}  // namespace zorvek::contract
