#include "zorvek/host/content_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvek::host {
namespace {

constexpr std::string_view kLauncherPolicy =
    "default-src 'self'; img-src 'self' asset:; style-src 'self' 'unsafe-inline'; script-src 'self'";

TEST(ContentPolicy, HashesJoinTheirDirectives) {
    const std::vector<std::string> one = {"'sha256-AAA='"};
    const std::vector<std::string> two = {"'sha256-AAA='", "'sha256-BBB='"};
    const std::vector<std::string> none;
    struct Case {
        std::string_view configured;
        const std::vector<std::string>& scripts;
        const std::vector<std::string>& styles;
        std::string_view expected;
    };
    const Case cases[] = {
        {kLauncherPolicy, one, none,
         "default-src 'self'; img-src 'self' asset:; style-src 'self' 'unsafe-inline'; script-src 'self' "
         "'sha256-AAA='"},
        {kLauncherPolicy, none, none, kLauncherPolicy},
        {kLauncherPolicy, two, one,
         "default-src 'self'; img-src 'self' asset:; style-src 'self' 'unsafe-inline' 'sha256-AAA='; script-src "
         "'self' 'sha256-AAA=' 'sha256-BBB='"},
        // No script-src: it is made from default-src, so the page's own scripts stay allowed.
        {"default-src 'self' https://cdn.example", one, none,
         "default-src 'self' https://cdn.example; script-src 'self' https://cdn.example 'sha256-AAA='"},
        // Nothing restricts scripts: no directive is added that would.
        {"img-src 'self'", one, none, "img-src 'self'"},
        // Stray separators and spacing are tidied; an empty directive value stays a bare name.
        {"  script-src   'self' ;; upgrade-insecure-requests ;", one, none,
         "script-src 'self' 'sha256-AAA='; upgrade-insecure-requests"},
        {"script-src", one, none, "script-src 'sha256-AAA='"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_policy(c.configured, c.scripts, c.styles), c.expected) << c.configured;
    }
}

TEST(ContentPolicy, ScriptHashIsTheQuotedBase64Sha256) {
    // SHA-256 of the empty text and of "abc" (FIPS 180-2 example), base64-encoded.
    EXPECT_EQ(csp_script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(csp_script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    EXPECT_EQ(csp_script_hash("console.log(1)").size(), 53u);
}

}  // namespace
}  // namespace zorvek::host
