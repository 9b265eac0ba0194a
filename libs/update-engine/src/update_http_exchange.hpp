#pragma once

// How every request reaches the update server: each URL, the first and every redirect hop, passes the
// origin check before anything is sent to it; redirects are followed here, at most 10 in a row; an
// attempt that gets no answer at all is tried again, 3 attempts in all with sleeps of 25, 50 and 100 ms;
// any answer ends the schedule, and a failure while its body arrives is reported at once. An attempt
// with a time limit ends within it, counted from its start over all of its redirect hops.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/http/client.hpp"
#include "zorvek/update/cancellation_token.hpp"
#include "zorvek/update/update_http_client.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::update::detail {

inline constexpr int kMaxRedirects = 10;
inline constexpr int kMaxAttempts = 3;

struct UpdateRequest {
    http::Method method = http::Method::Get;
    url::Url url;
    http::Headers headers;
    std::optional<std::uint64_t> max_body_bytes;
    // For the final answer only; a redirect's body is never taken.
    http::TransferHooks hooks;
    // When given, watched while the answer arrives: once set, the request ends with the cancellation
    // error carrying `cancel_operation`.
    const CancellationToken* cancellation = nullptr;
    std::string_view cancel_operation;
    // The most time one attempt may take; none for a file transfer, which the speed floor bounds.
    std::optional<std::chrono::milliseconds> attempt_timeout;
};

// The final answer, whatever its status, or the error of the origin check, the cancellation, the body,
// or the last of three attempts without an answer (map_update_http_error).
core::CoreResult<http::Response> send_update_request(const UpdateHttpClient& client, const UpdateRequest& request);

}  // namespace zorvek::update::detail
