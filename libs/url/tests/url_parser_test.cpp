// Behaviour of the URL parser that the launcher relies on directly: the error of each kind of refusal,
// the host types and numeric forms, default ports, resolution against a base and byte-level input.
// The full conformance data set runs in url_conformance_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "zorvek/url/url.hpp"

namespace zorvek::url {
namespace {

std::string href_or_error(std::string_view input) {
    const auto parsed = parse(input);
    return parsed.ok() ? parsed.value().href() : "error: " + std::string(parse_error_text(parsed.error()));
}

TEST(UrlParser, RefusalsCarryTheirOwnErrorText) {
    const struct {
        std::string_view input;
        std::string_view error;
    } cases[] = {
        {"/relative/path", "relative URL without a base"},
        {"game/latest.json", "relative URL without a base"},
        {"http://", "empty host"},
        {"https://user@/", "empty host"},
        {"http://h:99999/", "invalid port number"},
        {"http://h:65536/", "invalid port number"},
        {"http://h:12x/", "invalid port number"},
        {"http://1.2.3.09/", "invalid IPv4 address"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://256.0.0.1/", "invalid IPv4 address"},
        {"http://example.0x/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"http://[::1::2]/", "invalid IPv6 address"},
        {"http://a%25b/", "invalid domain character"},
        {"http://a^b/", "invalid domain character"},
        {"http://a%00b/", "invalid domain character"},
        {"sc://a b/", "invalid host character"},
        {"http://%C2%AD/", "invalid international domain name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(href_or_error(c.input), "error: " + std::string(c.error)) << c.input;
    }
}

TEST(UrlParser, Ipv4NumberFormsAreNormalized) {
    const struct {
        std::string_view input;
        std::string_view host;
    } cases[] = {
        {"http://127.1:7878/", "127.0.0.1"},
        {"http://0x7f.0.0.1/", "127.0.0.1"},
        {"http://0177.0.0.1/", "127.0.0.1"},
        {"http://2130706433/", "127.0.0.1"},
        {"http://0x7F000001/", "127.0.0.1"},
        {"http://127.0.0.1./", "127.0.0.1"},
        {"http://1.65535/", "1.0.255.255"},
        {"http://0x/", "0.0.0.0"},
        {"http://4294967295/", "255.255.255.255"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.input);
        ASSERT_TRUE(parsed.ok()) << c.input;
        EXPECT_EQ(parsed.value().hostname(), c.host) << c.input;
        EXPECT_EQ(parsed.value().host_type(), HostType::Ipv4) << c.input;
    }
    EXPECT_EQ(parse_ipv4("127.1").value(), 0x7F000001u);
    // Huge numbers are refused without overflowing into a small value.
    EXPECT_FALSE(parse_ipv4("4294967296").ok());
    EXPECT_FALSE(parse_ipv4("18446744073709551617").ok());
    EXPECT_FALSE(parse_ipv4("0x10000000000000001").ok());
    EXPECT_FALSE(parse_ipv4("1..1").ok());
}

TEST(UrlParser, Ipv6AddressesAreCompressedAndLowerCased) {
    const struct {
        std::string_view input;
        std::string_view host;
    } cases[] = {
        {"http://[::1]:7878/", "[::1]"},
        {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        {"http://[ABCD:0:0:1:0:0:0:2]/", "[abcd:0:0:1::2]"},
        {"http://[1:0:0:2:0:0:3:4]/", "[1::2:0:0:3:4]"},
        {"http://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
        {"http://[::]/", "[::]"},
        {"http://[1:2:3:4:5:6:7::]/", "[1:2:3:4:5:6:7:0]"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.input);
        ASSERT_TRUE(parsed.ok()) << c.input;
        EXPECT_EQ(parsed.value().hostname(), c.host) << c.input;
        EXPECT_EQ(parsed.value().host_type(), HostType::Ipv6) << c.input;
    }
    EXPECT_EQ(parse_ipv6("::1").value(), (Ipv6Address{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(parse_ipv6("::1.2.3").ok());
    EXPECT_FALSE(parse_ipv6("::1.2.3.04").ok());
    EXPECT_FALSE(parse_ipv6("1:2:3:4:5:6:7:1.2.3.4").ok());
}

TEST(UrlParser, HostTypesOfTheRecord) {
    EXPECT_EQ(parse("https://Updates.EXAMPLE/").value().host_type(), HostType::Domain);
    EXPECT_EQ(parse("https://Updates.EXAMPLE/").value().hostname(), "updates.example");
    EXPECT_EQ(parse("sc://Opaque.Host/").value().host_type(), HostType::Opaque);
    EXPECT_EQ(parse("sc://Opaque.Host/").value().hostname(), "Opaque.Host");
    EXPECT_EQ(parse("file:///etc/hosts").value().host_type(), HostType::Empty);
    EXPECT_EQ(parse("file://localhost/etc/hosts").value().host_type(), HostType::Empty);
    EXPECT_EQ(parse("sc:///x").value().host_type(), HostType::Empty);
    EXPECT_EQ(parse("mailto:someone@example.org").value().host_type(), HostType::None);
    EXPECT_TRUE(parse("mailto:someone@example.org").value().has_opaque_path());
    EXPECT_EQ(parse("sc:/x").value().host_type(), HostType::None);
}

TEST(UrlParser, ComponentsAndDefaultPorts) {
    const auto url = parse("HTTPS://User:Pa%20ss@Example.ORG:443/a/./b/../c?q=1 2#frag ment").value();
    EXPECT_EQ(url.href(), "https://User:Pa%20ss@example.org/a/c?q=1%202#frag%20ment");
    EXPECT_EQ(url.protocol(), "https:");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.username(), "User");
    EXPECT_EQ(url.password(), "Pa%20ss");
    EXPECT_TRUE(url.has_credentials());
    EXPECT_EQ(url.host(), "example.org");
    EXPECT_EQ(url.port(), "");
    EXPECT_FALSE(url.port_number().has_value());
    EXPECT_EQ(url.pathname(), "/a/c");
    EXPECT_EQ(url.search(), "?q=1%202");
    EXPECT_EQ(url.hash(), "#frag%20ment");

    const auto other = parse("http://h:0443/").value();
    EXPECT_EQ(other.port_number(), std::optional<std::uint16_t>(443));
    EXPECT_EQ(other.host(), "h:443");
    EXPECT_EQ(parse("http://h:080/").value().href(), "http://h/");
    EXPECT_EQ(parse("ws://h:80/").value().href(), "ws://h/");
    EXPECT_EQ(parse("ftp://h:21/").value().href(), "ftp://h/");
    EXPECT_EQ(parse("sc://h:80/").value().href(), "sc://h:80/");

    // An empty query or fragment is kept in the record and in href, but not in search or hash.
    const auto empty = parse("http://h/?#").value();
    EXPECT_EQ(empty.href(), "http://h/?#");
    EXPECT_EQ(empty.query(), std::optional<std::string>(""));
    EXPECT_EQ(empty.fragment(), std::optional<std::string>(""));
    EXPECT_EQ(empty.search(), "");
    EXPECT_EQ(empty.hash(), "");
    EXPECT_FALSE(parse("http://h/").value().query().has_value());
}

TEST(UrlParser, RelativeReferencesResolveAgainstTheBase) {
    const auto base = parse("http://a/b/c/d;p?q").value();
    const struct {
        std::string_view input;
        std::string_view href;
    } cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},
        {"?y", "http://a/b/c/d;p?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"", "http://a/b/c/d;p?q"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../../../g", "http://a/g"},
        {"g/%2E%2e/h", "http://a/b/c/h"},
        {"\\\\g\\h", "http://g/h"},
        {"https:g", "https://g/"},
        {"http:g", "http://a/b/c/g"},
        {"game/1.2.0/bin/game.exe", "http://a/b/c/game/1.2.0/bin/game.exe"},
    };
    for (const auto& c : cases) {
        const auto resolved = parse(c.input, base);
        ASSERT_TRUE(resolved.ok()) << c.input;
        EXPECT_EQ(resolved.value().href(), c.href) << c.input;
    }
    // The text form of the base is parsed first; a bad base fails the whole parse.
    EXPECT_EQ(parse("g", std::string_view("http://a/b/")).value().href(), "http://a/b/g");
    EXPECT_EQ(parse("g", std::string_view("no base")).error(), ParseError::RelativeWithoutBase);
    // A base with an opaque path resolves nothing but a fragment.
    const auto opaque = parse("mailto:x").value();
    EXPECT_EQ(parse("#f", opaque).value().href(), "mailto:x#f");
    EXPECT_EQ(parse("y", opaque).error(), ParseError::RelativeWithoutBase);
}

TEST(UrlParser, FileUrlsKeepWindowsDriveLetters) {
    EXPECT_EQ(href_or_error("file:///C|/games/../zorvek"), "file:///C:/zorvek");
    EXPECT_EQ(href_or_error("file:///C:/.."), "file:///C:/");
    EXPECT_EQ(href_or_error("file://C:/x"), "file:///C:/x");
    EXPECT_EQ(parse("..", std::string_view("file:///C:/a")).value().href(), "file:///C:/");
    EXPECT_EQ(parse("/x", std::string_view("file:///D:/a/b")).value().href(), "file:///D:/x");
}

TEST(UrlParser, ControlCharactersAndRawBytes) {
    // Leading and trailing C0 controls and blanks go, tabs and line breaks anywhere go.
    EXPECT_EQ(href_or_error(" \t\x01http://h\n/a\tb\r \x1f"), "http://h/ab");
    // A NUL byte inside the text is data, not an end marker.
    EXPECT_EQ(href_or_error(std::string_view("http://h/a\0b?c\0#d\0e", 20)), "http://h/a%00b?c%00#d%00e");
    // Bytes that are not UTF-8 are read as U+FFFD.
    EXPECT_EQ(href_or_error("http://h/\xff?\xc3#\xed\xa0\x80"), "http://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(href_or_error("http://h/\xc3\xa9"), "http://h/%C3%A9");
}

TEST(UrlParser, InternationalDomainsBecomeAscii) {
    EXPECT_EQ(href_or_error("http://\xc3\x9c.example/"), "http://xn--tda.example/");
    EXPECT_EQ(href_or_error("https://fa\xc3\x9f.ExAmPlE/"), "https://xn--fa-hia.example/");
    // Full-width digits and the ideographic full stop map to an IPv4 address.
    EXPECT_EQ(href_or_error("http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97\xe3\x80\x82\xef\xbc\x90\xe3\x80\x82\xef\xbc\x90"
                            "\xe3\x80\x82\xef\xbc\x91/"),
              "http://127.0.0.1/");
    // ASCII domains are never refused by IDNA processing, even with a label that does not decode.
    EXPECT_EQ(href_or_error("http://XN--a.b/"), "http://xn--a.b/");
    // A label that starts with "xn--" and holds non-ASCII characters is refused.
    EXPECT_EQ(href_or_error("http://xn--tda\xc3\xbc.example/"), "error: invalid international domain name");
}

// The options of UTS #46 that URLs use: non-transitional, CheckBidi, CheckJoiners, no STD3 rules, no
// hyphen checks and no DNS length limits. Each case hinges on one of them.
TEST(UrlParser, InternationalDomainsFollowTheUrlOptionsOfUts46) {
    const std::string long_label = "\xc3\xa9" + std::string(70, 'a');
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        // Symbols and emoji, which IDNA2008 alone would refuse.
        {"https://\xe2\x98\x83.net/", "https://xn--n3h.net/"},
        {"https://%e2%98%83.net/", "https://xn--n3h.net/"},
        {"https://\xf0\x9f\x92\xa9.la/", "https://xn--ls8h.la/"},
        // Non-transitional: the sharp s stays itself instead of becoming "ss".
        {"https://stra\xc3\x9f" "e.de/", "https://xn--strae-oqa.de/"},
        // No hyphen checks: leading, trailing and third-and-fourth place hyphens pass.
        {"https://-\xc3\xa9-.com/", "https://xn-----bja.com/"},
        {"https://ab--\xc3\xa9.com/", "https://xn--ab---epa.com/"},
        // No DNS length limit: a label of more than 63 bytes passes.
        {"https://" + long_label + ".com/", ""},
        // No STD3 rules: an underscore is kept.
        {"https://a_\xc3\xa9.com/", "https://xn--a_-cja.com/"},
        // CheckJoiners: a zero-width joiner with no virama before it is refused.
        {"https://a\xe2\x80\x8d" "b\xc3\xa9.com/", "error: invalid international domain name"},
        // CheckBidi: a label that starts left-to-right may not hold a right-to-left letter.
        {"https://a\xd7\x90.com/", "error: invalid international domain name"},
        // A code point that UTS #46 disallows.
        {"https://a\xe2\x80\xa8\xc3\xa9.com/", "error: invalid international domain name"},
    };
    for (const auto& c : cases) {
        const std::string href = href_or_error(c.input);
        if (c.expected.empty()) {
            EXPECT_EQ(href.rfind("https://xn--", 0), 0u) << c.input << " gave " << href;
        } else {
            EXPECT_EQ(href, c.expected) << c.input;
        }
    }
}

TEST(UrlParser, SerializationReadsBackToItself) {
    const std::string_view inputs[] = {
        "web+demo:/.//not-a-host/", "sc:/..//x", "http://h/a/../../..//b", "file:///C:/../../x",
        "non-special:opaque  ?q",   "a:/ /", "sc://[::1]:1/%2e%2E/x?y#z",
    };
    for (const auto input : inputs) {
        const auto first = parse(input);
        ASSERT_TRUE(first.ok()) << input;
        const auto second = parse(first.value().href());
        ASSERT_TRUE(second.ok()) << input;
        EXPECT_EQ(second.value(), first.value()) << input;
    }
    EXPECT_EQ(parse("web+demo:/.//not-a-host/").value().href(), "web+demo:/.//not-a-host/");
    EXPECT_EQ(parse("sc:/..//x").value().pathname(), "//x");
}

}  // namespace
}  // namespace zorvek::url
