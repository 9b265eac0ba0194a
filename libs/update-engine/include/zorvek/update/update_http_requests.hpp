#pragma once

// Documents and lengths from the update server: GET of a whole document and HEAD of a file, under the
// origin check, the redirect rules and the retry schedule of the transport.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/update/update_http_client.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::update {

// A document as it came: its status (2xx) and its body.
struct UpdateDocument {
    int status = 0;
    std::string body;
};

// GET of a whole document of at most `max_bytes` (the document's limit from
// zorvek/contract/document_limits.hpp). A status outside 200 to 299 fails with "HTTP status {status}",
// operation "http.get"; a larger body, declared or sent, fails with "Update server request failed."
// (operation "http.request") before more than `max_bytes` are read. Each attempt ends within the
// client's document timeout, however slowly the server sends; one that runs out before the answer's head
// counts as an attempt without an answer, one that runs out during the body as a failed body. A set cancellation flag of the client ends the request within about a second with
// its cancellation error.
core::CoreResult<UpdateDocument> http_get(const UpdateHttpClient& client, const url::Url& url, std::uint64_t max_bytes);

// The body of http_get.
core::CoreResult<std::string> http_get_bytes(const UpdateHttpClient& client, const url::Url& url,
                                             std::uint64_t max_bytes);

// GET of a manifest, of at most kMaxManifestDocumentBytes (zorvek/contract/document_limits.hpp). Its size
// is bounded only by that cap, so its attempts are held to the pace of a file transfer instead of the
// document timeout: an attempt fails once no byte arrives for the client's request timeout, or once it
// brings less than kTransferFloorBytesPerSecond per second over the last stretch of that length, and may
// otherwise take as long as the manifest needs. Everything else as http_get_bytes: the status, the size
// limit, the retries (an attempt that runs out before the answer's head is tried again, one that runs out
// during the body is reported at once) and the cancellation flag.
core::CoreResult<std::string> http_get_manifest(const UpdateHttpClient& client, const url::Url& url);

// The body of http_get, which must be UTF-8 (a byte-order mark is kept); else MANIFEST_VALIDATION
// "Update metadata is invalid.", operation "http.get_text".
core::CoreResult<std::string> http_get_text(const UpdateHttpClient& client, const url::Url& url,
                                            std::uint64_t max_bytes);

// HEAD of a file: the length its first Content-Length field declares, or none when the field is absent or
// unusable (see parse_head_content_length). A status outside 200 to 299 fails with operation "http.head".
// Held to the document timeout and the cancellation flag as http_get is.
core::CoreResult<std::optional<std::uint64_t>> http_head_length(const UpdateHttpClient& client, const url::Url& url);

// A Content-Length value as a length: non-empty, only visible ASCII or tabs, decimal digits with at most
// one leading "+", and no more than 64 bits; anything else (a "-", white space, letters) is no length.
std::optional<std::uint64_t> parse_head_content_length(std::string_view value);

}  // namespace zorvek::update
