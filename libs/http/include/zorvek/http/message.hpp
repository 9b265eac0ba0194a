#pragma once

// Requests and answers as the HTTP client sends and returns them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvek::http {

enum class Method : std::uint8_t { Get, Head, Post };

// One header field; the value is kept without the white space around it.
struct Header {
    std::string name;
    std::string value;

    friend bool operator==(const Header&, const Header&) = default;
};

using Headers = std::vector<Header>;

// The value of the first field called `name` (compared without regard to ASCII case), if any.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct Request {
    Method method = Method::Get;
    // An absolute http or https URL.
    std::string url;
    Headers headers;
    // Sent with Post.
    std::string body;
    // The most body bytes to accept; an answer that declares more fails before its body is read, one that
    // sends more fails when it gets there. Not applied to Head.
    std::optional<std::uint64_t> max_body_bytes;
    // When set, replaces the client's total_timeout for this exchange: a document that must come whole
    // within a limit is held to it even by a client whose other transfers may take longer.
    std::optional<std::chrono::milliseconds> total_timeout;

    static Request get(std::string url) { return with(Method::Get, std::move(url)); }
    static Request head(std::string url) { return with(Method::Head, std::move(url)); }
    static Request post(std::string url, std::string body) {
        Request request = with(Method::Post, std::move(url));
        request.body = std::move(body);
        return request;
    }

private:
    static Request with(Method method, std::string url) {
        Request request;
        request.method = method;
        request.url = std::move(url);
        return request;
    }
};

// The status line and header fields of the final answer (interim 1xx answers never show up here).
struct ResponseHead {
    int status = 0;
    Headers headers;
};

struct Response {
    int status = 0;
    Headers headers;
    // The body, unless it went to a sink or was skipped.
    std::string body;
    // How many body bytes were received (into `body` or the sink).
    std::uint64_t body_bytes = 0;
    // True when the caller chose, on seeing the head, not to receive the body.
    bool body_skipped = false;
};

// The length an answer declares in its first Content-Length field, when that value is a plain decimal
// number that fits 64 bits.
std::optional<std::uint64_t> declared_content_length(const Headers& headers);

}  // namespace zorvek::http
