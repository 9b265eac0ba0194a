/*
 * Builds the Content-Security-Policy sent with the app's pages. The configured policy is split
 * into directives, script and style hashes are appended to the matching source lists, and the
 * directives are joined again. csp_script_hash yields the quoted sha256 token that admits one
 * script's exact text.
 */
#include "zorvek/host/content_policy.hpp"

#include <openssl/sha.h>

#include <optional>
#include <vector>

#include "zorvek/core/base64.hpp"

namespace zorvek::host {
namespace {

struct Directive {
    std::string name;
    std::string sources;  // the rest of the directive, as written
};

bool is_policy_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_policy_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_policy_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits on ';' and takes the name up to the first whitespace. For example, "default-src 'self' ;
// img-src *" gives default-src with 'self' and img-src with *. A part with no sources keeps an
// empty sources string.
std::vector<Directive> parse(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        const auto end = policy.find(';');
        const std::string_view part = trim(policy.substr(0, end));
        policy = end == std::string_view::npos ? std::string_view() : policy.substr(end + 1);
        // Empty parts, such as between ";;" or after a trailing ';', produce no directive.
        if (part.empty()) {
            continue;
        }
        std::size_t name_end = 0;
        while (name_end < part.size() && !is_policy_space(part[name_end])) {
            ++name_end;
        }
        directives.push_back({std::string(part.substr(0, name_end)), std::string(trim(part.substr(name_end)))});
    }
    return directives;
}

// With duplicate names, the first directive is the one returned.
Directive* find(std::vector<Directive>& directives, std::string_view name) {
    for (Directive& directive : directives) {
        if (directive.name == name) {
            return &directive;
        }
    }
    return nullptr;
}

// Example: for "default-src 'self'" and hash H, script-src is missing, so "script-src 'self' H" is
// added. It copies the fallback's sources because a script-src without them would stop admitting
// 'self' scripts.
void add_sources(std::vector<Directive>& directives, std::string_view name, std::span<const std::string> hashes) {
    if (hashes.empty()) {
        return;
    }
    Directive* directive = find(directives, name);
    if (directive == nullptr) {
        const Directive* fallback = find(directives, "default-src");
        if (fallback == nullptr) {
            return;  // nothing restricts these sources, so there is nothing to admit
        }
        directives.push_back({std::string(name), fallback->sources});
        directive = &directives.back();
    }
    // Hashes are space-separated; an empty source list gets no leading space.
    for (const std::string& hash : hashes) {
        if (!directive->sources.empty()) {
            directive->sources += ' ';
        }
        directive->sources += hash;
    }
}

}  // namespace

// An empty configured policy yields an empty string, since there is no directive for the hashes to
// join.
std::string page_policy(std::string_view configured, std::span<const std::string> script_hashes,
                        std::span<const std::string> style_hashes) {
    std::vector<Directive> directives = parse(configured);
    add_sources(directives, "script-src", script_hashes);
    add_sources(directives, "style-src", style_hashes);
    std::string out;
    // Configured directives keep their order, and any added ones follow them.
    for (const Directive& directive : directives) {
        if (!out.empty()) {
            out += "; ";
        }
        out += directive.name;
        if (!directive.sources.empty()) {
            out += ' ';
            out += directive.sources;
        }
    }
    return out;
}

// The hash covers the script's exact bytes, so any change to its text, even whitespace, changes
// the token.
std::string csp_script_hash(std::string_view script) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    // The 32-byte digest is base64-encoded and wrapped as 'sha256-...' in single quotes, the form
    // a CSP source list accepts.
    return "'sha256-" + core::encode_base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) +
           "'";
}

}  // namespace zorvek::host
