/*
 * Builds the two `UpdateServerUnavailable` errors of update requests. A transfer failure keeps the
 * transport's message as its source text. A non-2xx status becomes the detail "HTTP status N"
 * under the caller's operation.
 */
#include "zorvek/update/update_http_error.hpp"

#include <string>

namespace zorvek::update {

core::LauncherError map_update_http_error(const http::TransferError& error) {
    return core::with_source_message(
        core::new_launcher_error(core::ErrorKind::UpdateServerUnavailable, "Update server request failed.",
                                 "HTTP request failed", true, "http.request"),
        error.message);
}

// For example, status 503 with "http.get" gives the detail "HTTP status 503".
core::LauncherError update_http_status_error(int status, std::string_view operation) {
    return core::new_launcher_error_with_detail(core::ErrorKind::UpdateServerUnavailable,
                                                "Update server returned an error.",
                                                "HTTP status " + std::to_string(status), true, operation);
}

}  // namespace zorvek::update
