#pragma once

// The download of a release's executable into its staged file, with throttled progress reports.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"
#include "zorvek/selfupdate/executable_replacement.hpp"
#include "zorvek/selfupdate/self_update_status.hpp"
#include "zorvek/selfupdate/updater_config.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::selfupdate {

// Lets at most one progress report through per interval. Every report renders a frame of the page, so
// one per received block would flood it.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(100))
        : interval_(interval) {}

    // Whether a report made at `now` goes out: the first one does, then one once `interval` has passed
    // since the last one that went out.
    bool admit(Clock::time_point now);

private:
    std::chrono::milliseconds interval_;
    std::optional<Clock::time_point> last_;
};

// Downloads `address` (GET, Accept: application/octet-stream, redirects not followed) into `target`
// under the updater's limits: the connect timeout, the stall timeout and the size cap. `on_progress`
// gets the count so far and the Content-Length, about ten times a second at most; the report of the
// last block is always given. Fails with a description on a failed exchange, a status other than 2xx,
// an answer larger than the cap or a failed write.
zorvek::Result<void, std::string> download_payload(const Updater& updater, const url::Url& address,
                                                   std::string_view launcher_version, StagedExecutable& target,
                                                   const std::function<void(const SelfUpdateProgress&)>& on_progress);

}  // namespace zorvek::selfupdate
