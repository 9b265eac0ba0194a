#pragma once

// Ranged GET of a game file, streamed into an open file in chunks: memory does not grow with the file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/http/client.hpp"
#include "zorvek/update/cancellation_token.hpp"
#include "zorvek/update/update_http_client.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::update {

// The operation code of a download ended by the cancellation flag.
inline constexpr std::string_view kDownloadCancelOperation = "download.cancel";

struct RangeDownloadResult {
    // Body bytes written into the destination.
    std::uint64_t bytes_written = 0;
    // 200 or 206.
    std::uint16_t status = 0;
    // True only when a start offset was sent and the answer is 206.
    bool range_honoured = false;
};

// GET under the transport's rules, with "Range: bytes={range_start}-" when a start is given. Returns the
// final answer whatever its status; its body goes to `hooks` (see send_update_request for the errors).
core::CoreResult<http::Response> send_range_request(const UpdateHttpClient& client, const url::Url& url,
                                                    std::optional<std::uint64_t> range_start,
                                                    const http::TransferHooks& hooks,
                                                    const CancellationToken* cancellation = nullptr);

// Downloads the file at `url` (from `range_start` when given) and appends its body to the open file
// `destination_fd` at its current position. The status must be 200 or 206 (else "HTTP status {status}",
// operation "http.download"). `expected_size` is the whole file's size: a whole answer may bring at most
// that many bytes, a partial one (206 to a ranged request) at most expected_size - range_start; a body
// that declares or sends more fails with "Update server request failed." (operation "http.request")
// without writing past the limit. The token is watched while the body arrives: once set, the download
// stops within a second with the cancellation error (operation "download.cancel"). After any failure the
// bytes already written stay in the destination for a later resume. `on_progress`, when given, is told
// after each chunk written what the result would be if the body ended there.
core::CoreResult<RangeDownloadResult> download_artifact_range(
    const UpdateHttpClient& client, const url::Url& url, std::optional<std::uint64_t> range_start,
    int destination_fd, std::uint64_t expected_size, const CancellationToken& cancellation,
    const std::function<void(const RangeDownloadResult& so_far)>& on_progress = {});

}  // namespace zorvek::update
