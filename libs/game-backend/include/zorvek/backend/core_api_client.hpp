#pragma once

// The client of the game backend's JSON API: a checked base URL, a blocking HTTP client and the mode.
// A client is built for one backend command, used on the calling thread and dropped.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvek/backend/backend_errors.hpp"
#include "zorvek/backend/backend_url.hpp"
#include "zorvek/backend/records.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/http/client.hpp"

namespace zorvek::backend {

// Every reply body is held in memory whole; a longer one fails the request as a transport failure.
inline constexpr std::size_t kMaxReplyBodyBytes = 4 * 1024 * 1024;

// The time limit of every request of a client built by new_core_api_client.
inline constexpr std::uint64_t kRequestTimeLimitSeconds = 10;

// One request as the client sends it.
struct OutgoingRequest {
    std::string method;  // "GET" or "POST"
    url::Url url;
    // When not empty, the connection goes to these addresses and the host name is not looked up again.
    std::vector<IpAddress> pinned_addresses;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // False when only the status matters: the reply's body is not received.
    bool receive_body = true;
};

// A request that is ready to send, or that cannot be sent as it is (a header value that HTTP does not
// allow: a control character such as a line break).
class PreparedRequest {
public:
    static PreparedRequest get(BackendRequestUrl url);
    static PreparedRequest post(BackendRequestUrl url, std::string body);

    // Adds a header; a value that HTTP does not allow leaves the request unsendable.
    PreparedRequest& header(std::string_view name, std::string_view value);
    // The reply's body is not received, only its status.
    PreparedRequest& without_reply_body();

    bool sendable() const noexcept { return sendable_; }
    const OutgoingRequest& request() const noexcept { return request_; }

private:
    explicit PreparedRequest(OutgoingRequest request) : request_(std::move(request)) {}

    OutgoingRequest request_;
    bool sendable_ = true;
};

// A response of any status with its whole body, or with why its body could not be read.
struct BackendResponse {
    long status = 0;
    std::string body;
    // The transport's text when the body could not be read whole (cut off, longer than the client holds,
    // stalled, over the time limit); `body` is then not the reply's.
    std::optional<std::string> body_error;
};

// An attempt that got no response.
struct SendFailure {
    // True when no connection was made, so nothing reached the server.
    bool not_connected = false;
    // The transport's own text, kept as the error's source message.
    std::string text;
};

class CoreApiClient {
public:
    CoreApiClient(BackendBase base, http::Client http) : base_(std::move(base)), http_(std::move(http)) {}

    const BackendBase& base() const noexcept { return base_; }
    bool production() const noexcept { return base_.production; }

    // Sends one attempt. Redirects are never followed: a 307 or 308 would carry the password and the
    // session's tokens to wherever the backend pointed, so a redirect is an answer like any other.
    zorvek::Result<BackendResponse, SendFailure> send_once(const OutgoingRequest& request) const;

private:
    BackendBase base_;
    http::Client http_;
};

// The base URL of the mode (ZORVEK_CORE_BASE_URL or the default) with the 10-second time limit and the
// system's resolver.
core::CoreResult<CoreApiClient> new_core_api_client(bool production);

// B1 to B4 and O1 to O6; installs the process's TLS set-up once.
core::CoreResult<CoreApiClient> build_core_api_client(std::string_view base_url_text, std::uint64_t time_limit_seconds,
                                                      bool production, HostResolver resolve = system_host_resolver());

core::CoreResult<BackendRequestUrl> resolve_backend_url(const CoreApiClient& client, std::string_view path);

// At most three attempts, 50 ms apart. An unsendable request fails with S1 before anything is sent. A
// response of any status is returned at once, also one whose body could not be read. A failure without
// a response is tried again, except that a POST is sent again only when no connection was made, so
// that the backend never gets the same registration, sign-in or ticket request twice. The last failure
// becomes S2 with `operation`.
core::CoreResult<BackendResponse> send_with_retry(const CoreApiClient& client, const PreparedRequest& request,
                                                  std::string_view operation);

core::LauncherError map_backend_transport_error(const SendFailure& failure, std::string_view operation);

// E1 from an error response, with the user message chosen by the backend's code (the defaults when its
// body could not be read).
core::LauncherError map_backend_error(const BackendResponse& response, std::string_view operation);

// A reply read as a record: E1 for a status outside 200 to 299, S2 for a body that could not be read,
// J1 for a body that is not the record.
template <class Record>
core::CoreResult<Record> read_backend_reply(const BackendResponse& response, std::string_view operation,
                                            json::Result<Record> (*deserialize)(std::string_view)) {
    if (response.status < 200 || response.status > 299) {
        return fail(map_backend_error(response, operation));
    }
    if (response.body_error) {
        return fail(backend_transport_error(operation, *response.body_error));
    }
    auto record = deserialize(response.body);
    if (!record.ok()) {
        return fail(invalid_reply_error(operation, json::format_error(record.error())));
    }
    return std::move(record).value();
}

core::CoreResult<AuthTokenResponse> parse_auth_token_reply(const BackendResponse& response);

// GET of the path; true for a 2xx answer. The body is not read.
core::CoreResult<bool> probe_backend_endpoint(const CoreApiClient& client, std::string_view path);

}  // namespace zorvek::backend
