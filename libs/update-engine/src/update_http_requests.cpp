/*
 * The update engine's GET and HEAD helpers, all routed through `send_update_request`.
 * `document_request` sets the method, the URL, the attempt limit and the client's cancellation
 * watch. `get_document` adds the body cap, turns a non-2xx answer into an error, and serves both
 * `http_get` and the manifest fetch. `http_get_bytes` and `http_get_text` narrow the result to its
 * body; the text form also requires UTF-8. `http_head_length` reads Content-Length through the
 * stand-alone parser `parse_head_content_length`.
 */
#include "zorvek/update/update_http_requests.hpp"

#include <limits>
#include <utility>

#include "update_http_exchange.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/update/update_http_error.hpp"

namespace zorvek::update {

namespace {

// Any final answer outside 200–299 fails, including a redirect status that the exchange did not
// follow, such as 304.
bool is_success(int status) noexcept { return status >= 200 && status <= 299; }

// How long one attempt of a request may take: a document or a length within the client's document
// timeout; a manifest, whose size only its cap bounds, as long as a file transfer may (the client's idle
// timeout and speed floor end it).
enum class AttemptLimit : std::uint8_t { DocumentTimeout, TransferPace };

// A request for a document or a length: held to its attempt limit and, when the client carries one, to
// its cancellation flag.
detail::UpdateRequest document_request(const UpdateHttpClient& client, http::Method method, const url::Url& url,
                                       AttemptLimit limit = AttemptLimit::DocumentTimeout) {
    detail::UpdateRequest request;
    request.method = method;
    request.url = url;
    // With `TransferPace` no attempt timeout is set, so the client's idle timeout and speed floor
    // alone bound the attempt.
    if (limit == AttemptLimit::DocumentTimeout) {
        request.attempt_timeout = client.document_timeout;
    }
    if (client.cancellation) {
        // The request points into the client's watch, so the client must outlive the request.
        request.cancellation = &client.cancellation->token;
        request.cancel_operation = client.cancellation->operation;
    }
    return request;
}

// Where the first invalid UTF-8 sequence starts.
std::size_t first_invalid_utf8(std::string_view text) noexcept {
    // This returns `text.size()` if every sequence decodes. It is only called after
    // `is_valid_utf8` has failed, so that case gives a position for the error message.
    std::size_t index = 0;
    while (index < text.size()) {
        char32_t code_point = 0;
        std::size_t length = 0;
        if (!decode_utf8_at(text, index, code_point, length)) {
            return index;
        }
        index += length;
    }
    return index;
}

core::CoreResult<UpdateDocument> get_document(const UpdateHttpClient& client, const url::Url& url,
                                              std::uint64_t max_bytes, AttemptLimit limit) {
    detail::UpdateRequest request = document_request(client, http::Method::Get, url, limit);
    request.max_body_bytes = max_bytes;
    // The body of an error answer is of no use; it is not read.
    request.hooks.on_headers = [](const http::ResponseHead& head) {
        return is_success(head.status) ? http::BodyDecision::Receive : http::BodyDecision::Skip;
    };
    auto response = detail::send_update_request(client, request);
    if (!response.ok()) {
        return std::move(response).failure();
    }
    // The answer reaching here is final, after any redirects, but it can still carry a non-2xx
    // status.
    if (!is_success(response->status)) {
        return fail(update_http_status_error(response->status, "http.get"));
    }
    return UpdateDocument{response->status, std::move(response->body)};
}

}  // namespace

core::CoreResult<UpdateDocument> http_get(const UpdateHttpClient& client, const url::Url& url,
                                          std::uint64_t max_bytes) {
    return get_document(client, url, max_bytes, AttemptLimit::DocumentTimeout);
}

core::CoreResult<std::string> http_get_manifest(const UpdateHttpClient& client, const url::Url& url) {
    // The manifest is capped by the contract's manifest limit and runs under `TransferPace`, not
    // under the document timeout.
    auto document = get_document(client, url, contract::kMaxManifestDocumentBytes, AttemptLimit::TransferPace);
    if (!document.ok()) {
        return std::move(document).failure();
    }
    return std::move(document->body);
}

core::CoreResult<std::string> http_get_bytes(const UpdateHttpClient& client, const url::Url& url,
                                             std::uint64_t max_bytes) {
    auto document = http_get(client, url, max_bytes);
    if (!document.ok()) {
        return std::move(document).failure();
    }
    return std::move(document->body);
}

core::CoreResult<std::string> http_get_text(const UpdateHttpClient& client, const url::Url& url,
                                            std::uint64_t max_bytes) {
    auto bytes = http_get_bytes(client, url, max_bytes);
    if (!bytes.ok()) {
        // The failed result already has the right type, so it is returned as is.
        return bytes;
    }
    // The position of the first bad sequence is only computed on failure, in a second pass.
    if (!is_valid_utf8(bytes.value())) {
        return fail(core::with_source_message(
            core::new_launcher_error(core::ErrorKind::ManifestValidation, "Update metadata is invalid.",
                                     "HTTP response was not valid UTF-8", false, "http.get_text"),
            "invalid UTF-8 sequence at byte " + std::to_string(first_invalid_utf8(bytes.value()))));
    }
    return bytes;
}

core::CoreResult<std::optional<std::uint64_t>> http_head_length(const UpdateHttpClient& client, const url::Url& url) {
    // A HEAD request has no body cap and runs under the document timeout.
    const detail::UpdateRequest request = document_request(client, http::Method::Head, url);
    auto response = detail::send_update_request(client, request);
    if (!response.ok()) {
        return std::move(response).failure();
    }
    if (!is_success(response->status)) {
        return fail(update_http_status_error(response->status, "http.head"));
    }
    const auto value = http::find_header(response->headers, "Content-Length");
    // A missing or malformed Content-Length gives an empty optional, not an error.
    return value ? parse_head_content_length(*value) : std::nullopt;
}

// The value is not trimmed, and at most one leading '+' is accepted. "42" gives 42, while "+", "4
// 2" and "42\t" give nothing. "18446744073709551615" is accepted, and "18446744073709551616" is
// refused by the overflow test.
std::optional<std::uint64_t> parse_head_content_length(std::string_view value) {
    if (value.empty()) {
        return std::nullopt;
    }
    for (const char c : value) {
        // A tab passes this screen, but the digit loop below rejects it anyway.
        if (c != '\t' && (c < 0x20 || c > 0x7E)) {
            return std::nullopt;
        }
    }
    if (value.front() == '+') {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // This test accepts the digit only if `length * 10 + digit` still fits in 64 bits.
        if (length > (kMax - digit) / 10) {
            return std::nullopt;
        }
        length = length * 10 + digit;
    }
    return length;
}

}  // namespace zorvek::update
