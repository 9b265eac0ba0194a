// libFuzzer target of the URL parser. The data is split at its first NUL or line break into the input
// and, when there is a second part, a base. Checked on every URL that parses: its href is printable
// ASCII, parses again to the same href, and the component getters put together give the href back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "zorvek/url/url.hpp"

namespace {

[[noreturn]] void violated(std::string_view what, std::string_view input, std::string_view detail) {
    std::cerr << "invariant violated: " << what << "\ninput: " << input << "\ndetail: " << detail << '\n';
    std::abort();
}

void check(const zorvek::url::Url& url, std::string_view input) {
    const std::string href = url.href();
    for (const char c : href) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) {
            violated("href is printable ASCII", input, href);
        }
    }
    const auto again = zorvek::url::parse(href);
    if (!again.ok()) {
        violated("href parses again", input, href);
    }
    if (again.value().href() != href) {
        violated("href parses to itself", input, href + " -> " + again.value().href());
    }
    // href = protocol, "//" and authority when there is a host, pathname, search and hash, except that an
    // empty query or fragment shows in href only.
    std::string rebuilt = url.protocol();
    if (url.host_type() != zorvek::url::HostType::None) {
        rebuilt += "//";
        if (url.has_credentials()) {
            rebuilt += url.username();
            if (!url.password().empty()) {
                rebuilt += ":" + url.password();
            }
            rebuilt += "@";
        }
        rebuilt += url.host();
    } else if (!url.has_opaque_path() && url.pathname().starts_with("//")) {
        rebuilt += "/.";
    }
    rebuilt += url.pathname();
    rebuilt += url.query() ? "?" + *url.query() : std::string();
    rebuilt += url.fragment() ? "#" + *url.fragment() : std::string();
    if (rebuilt != href) {
        violated("components rebuild href", input, href + " vs " + rebuilt);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t split = all.find_first_of(std::string_view("\0\n", 2));
    const std::string_view input = all.substr(0, split);
    if (split == std::string_view::npos) {
        const auto parsed = zorvek::url::parse(input);
        if (parsed.ok()) {
            check(parsed.value(), all);
        }
        return 0;
    }
    const std::string_view base_text = all.substr(split + 1);
    const auto base = zorvek::url::parse(base_text);
    if (base.ok()) {
        check(base.value(), base_text);
        const auto parsed = zorvek::url::parse(input, base.value());
        if (parsed.ok()) {
            check(parsed.value(), all);
        }
    }
    return 0;
}
