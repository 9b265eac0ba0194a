#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/common/result.hpp"
#include "zorvek/url/error.hpp"
#include "zorvek/url/host.hpp"

namespace zorvek::url {

class Url;
using UrlResult = zorvek::Result<Url, ParseError>;

// A parsed URL: its record (scheme, credentials, host, port, path, query, fragment) and the component
// texts that web pages know as href, protocol, username, ... hash.
class Url {
public:
    // The whole URL in its normal form.
    std::string href() const;
    // The scheme followed by ":".
    std::string protocol() const;
    const std::string& username() const noexcept { return username_; }
    const std::string& password() const noexcept { return password_; }
    // Host and, when there is one, ":" and the port; empty without a host.
    std::string host() const;
    // The serialized host; empty without a host.
    std::string hostname() const;
    // The port in decimal; empty when there is none (a scheme's default port is never kept).
    std::string port() const;
    std::string pathname() const;
    // "?" and the query, or empty when the query is absent or empty.
    std::string search() const;
    // "#" and the fragment, or empty when the fragment is absent or empty.
    std::string hash() const;

    // The scheme in lower case, without ":".
    const std::string& scheme() const noexcept { return scheme_; }
    // http, https, ws, wss, ftp and file.
    bool is_special() const noexcept;
    bool has_credentials() const noexcept { return !username_.empty() || !password_.empty(); }
    HostType host_type() const noexcept { return host_ ? host_->type : HostType::None; }
    // The host record; only valid when host_type() is not None.
    const Host& host_record() const noexcept { return *host_; }
    std::optional<std::uint16_t> port_number() const noexcept { return port_; }
    // A URL such as "mailto:x" has one opaque path text instead of path segments.
    bool has_opaque_path() const noexcept { return opaque_path_; }
    const std::vector<std::string>& path_segments() const noexcept { return path_; }
    // Absent and empty are different: "http://h/?" has an empty query.
    const std::optional<std::string>& query() const noexcept { return query_; }
    const std::optional<std::string>& fragment() const noexcept { return fragment_; }

    friend bool operator==(const Url&, const Url&) = default;

private:
    friend class UrlParser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<Host> host_;
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::string opaque_path_text_;
    std::vector<std::string> path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Parses an absolute URL.
UrlResult parse(std::string_view input);
// Parses a URL, resolving it against `base` when it is relative.
UrlResult parse(std::string_view input, const Url& base);
// Parses `base` as an absolute URL, then `input` against it; fails when either fails.
UrlResult parse(std::string_view input, std::string_view base);

// The default port of a special scheme other than file.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;
bool is_special_scheme(std::string_view scheme) noexcept;

}  // namespace zorvek::url
