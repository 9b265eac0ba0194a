#pragma once

// The update server client of one operation: the checked update origin, the HTTP client built for it and
// the origin policy that every URL it fetches is held to.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/http/client.hpp"
#include "zorvek/update/cancellation_token.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::update {

// The slowest a file transfer may run, counted over any stretch as long as the request timeout (a sliding
// window, see http::SpeedFloor), before it fails as timed out.
inline constexpr std::uint64_t kTransferFloorBytesPerSecond = 1024;

struct UpdateHttpClient {
    // An http or https origin with the path "/" and nothing else (parse_update_origin).
    url::Url origin;
    http::Client client;
    core::UpdateOriginPolicy origin_policy;
    // Every attempt of a document request (and of a HEAD) ends within this time from its start, redirects
    // included, however slowly the server answers.
    std::chrono::milliseconds document_timeout{30000};
    // When set, document requests end with its cancellation error once the flag is set.
    std::optional<CancellationWatch> cancellation;
};

// Checks the `update_base_url` text against the policy and builds a client whose connect timeout, idle
// timeout (no byte received for that long) and per-attempt document timeout are `request_timeout_seconds`.
// A file transfer may take as long as it needs while every stretch of that length brings at least
// kTransferFloorBytesPerSecond per second; once one does not, it fails as timed out. Origin errors come
// from parse_update_origin; a client that cannot be built is UPDATE_SERVER_UNAVAILABLE, operation
// "http.client".
core::CoreResult<UpdateHttpClient> build_update_http_client(std::string_view update_base_url,
                                                            std::uint64_t request_timeout_seconds,
                                                            core::UpdateOriginPolicy policy);

// The URL must have the origin's scheme, host and effective port (else MANIFEST_VALIDATION "Update URL is
// not allowed.", operation "http.origin") and pass the origin rule of the client's policy. Path, query
// and fragment are free. Every URL the transport fetches, each redirect hop included, passes here first.
core::CoreResult<void> ensure_same_update_origin(const UpdateHttpClient& client, const url::Url& url);

}  // namespace zorvek::update
