/*
 * Downloads update artifacts over HTTP, optionally from a byte offset, and streams the body into a
 * file descriptor. `send_range_request` builds a GET request, with an open-ended Range header when
 * an offset is given. `download_artifact_range` installs hooks that accept only 200 or 206, cap
 * the body at the bytes still expected, write each chunk and report progress. Status and
 * declared-size problems are turned into errors after the response returns.
 */
#include "zorvek/update/update_download.hpp"

#include <string>
#include <utility>

#include "update_http_exchange.hpp"
#include "zorvek/common/posix_file.hpp"
#include "zorvek/update/update_http_error.hpp"

namespace zorvek::update {

namespace {

// Marks the request as sent and copies the status and headers when a response head is given.
http::TransferError body_error(http::FailureKind kind, std::string message, const http::Response* head) {
    http::TransferError error;
    error.kind = kind;
    error.message = std::move(message);
    error.request_sent = true;
    if (head != nullptr) {
        error.response = http::ResponseHead{head->status, head->headers};
    }
    return error;
}

}  // namespace

core::CoreResult<http::Response> send_range_request(const UpdateHttpClient& client, const url::Url& url,
                                                    std::optional<std::uint64_t> range_start,
                                                    const http::TransferHooks& hooks,
                                                    const CancellationToken* cancellation) {
    detail::UpdateRequest request;
    request.method = http::Method::Get;
    request.url = url;
    if (range_start) {
        // Open-ended range: a start of 1000 sends "bytes=1000-".
        request.headers.push_back({"Range", "bytes=" + std::to_string(*range_start) + "-"});
    }
    request.hooks = hooks;
    request.cancellation = cancellation;
    request.cancel_operation = kDownloadCancelOperation;
    return detail::send_update_request(client, request);
}

core::CoreResult<RangeDownloadResult> download_artifact_range(
    const UpdateHttpClient& client, const url::Url& url, std::optional<std::uint64_t> range_start,
    int destination_fd, std::uint64_t expected_size, const CancellationToken& cancellation,
    const std::function<void(const RangeDownloadResult& so_far)>& on_progress) {
    // The full expected size applies unless the server answers 206 to a range request.
    std::uint64_t limit = expected_size;
    std::uint16_t status = 0;
    std::uint64_t written = 0;
    std::optional<std::string> declared_too_large;
    http::TransferHooks hooks;
    hooks.on_headers = [&](const http::ResponseHead& head) {
        // Other statuses skip the body; the status is then turned into an HTTP status error after
        // the send returns.
        if (head.status != 200 && head.status != 206) {
            return http::BodyDecision::Skip;
        }
        status = static_cast<std::uint16_t>(head.status);
        if (head.status == 206 && range_start) {
            // For example, an expected size of 10000, a range start of 4000 and a 206 answer give
            // a limit of 6000. A start at or past the expected size gives 0. A 200 answer keeps
            // the full size, since it carries the whole file.
            limit = expected_size > *range_start ? expected_size - *range_start : 0;
        }
        const auto declared = http::declared_content_length(head.headers);
        // A declared length above the limit skips the body; the failure is raised as BodyTooLarge
        // once the response comes back.
        if (declared && *declared > limit) {
            declared_too_large = "the answer declares a body of " + std::to_string(*declared) + " bytes, more than the " +
                                 std::to_string(limit) + " bytes expected";
            return http::BodyDecision::Skip;
        }
        return http::BodyDecision::Receive;
    };
    hooks.sink = [&](std::string_view chunk) -> zorvek::Result<void, std::string> {
        // `written` never exceeds `limit`, so the subtraction cannot wrap. For example, with a
        // limit of 6000, 5500 written and a 600-byte chunk, the request fails before anything is
        // written.
        if (chunk.size() > limit - written) {
            return fail("the answer's body exceeds the " + std::to_string(limit) + " bytes expected");
        }
        const auto outcome = posix::write_all(destination_fd, chunk);
        if (!outcome.ok()) {
            return fail("cannot write the download destination: " + outcome.text());
        }
        written += chunk.size();
        if (on_progress) {
            // Progress carries the running byte count and the same partial-answer flag as the
            // final result.
            on_progress(RangeDownloadResult{written, status, status == 206 && range_start.has_value()});
        }
        return {};
    };
    auto response = send_range_request(client, url, range_start, hooks, &cancellation);
    if (!response.ok()) {
        return std::move(response).failure();
    }
    // Checked before `declared_too_large`, which is set only for 200 or 206 answers.
    if (response->status != 200 && response->status != 206) {
        return fail(update_http_status_error(response->status, "http.download"));
    }
    if (declared_too_large) {
        return fail(map_update_http_error(
            body_error(http::FailureKind::BodyTooLarge, std::move(*declared_too_large), &response.value())));
    }
    // `written` counts only the bytes this request delivered, not the range start before them.
    return RangeDownloadResult{written, static_cast<std::uint16_t>(response->status),
                               response->status == 206 && range_start.has_value()};
}

}  // namespace zorvek::update
