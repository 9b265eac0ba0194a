#pragma once

// The content security policy a page is served under: the configured policy with the hashes of the
// host's own injected scripts added to its script sources.

#include <span>
#include <string>
#include <string_view>

namespace zorvek::host {

// The configured policy with `script_hashes` appended to the sources of "script-src" and `style_hashes`
// to those of "style-src". A directive that is missing while hashes are to be added is created with the
// sources of "default-src" followed by the hashes; without "default-src" either, nothing restricts those
// scripts or styles and the policy stays as it is. So adding a hash never narrows what was allowed. Directives are written in their original order, joined by "; ".
std::string page_policy(std::string_view configured, std::span<const std::string> script_hashes,
                        std::span<const std::string> style_hashes);

// The CSP source expression that admits an inline script with exactly this text:
// "'sha256-" + base64 of its SHA-256 + "'".
std::string csp_script_hash(std::string_view script);

}  // namespace zorvek::host
