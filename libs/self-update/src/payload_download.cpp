/*
 * Downloads a release payload over HTTP into a staged executable and reports progress through a
 * throttle. download_payload streams each body chunk straight into the target through the client's
 * hooks. ProgressThrottle::admit decides which of those chunks also trigger a progress callback.
 */
#include "zorvek/selfupdate/payload_download.hpp"

#include "transfer.hpp"

namespace zorvek::selfupdate {

// The first call always admits. After that, a call is admitted only once interval_ has passed
// since the last admitted one, and only admitted calls move last_.
bool ProgressThrottle::admit(Clock::time_point now) {
    if (last_ && now - *last_ < interval_) {
        return false;
    }
    last_ = now;
    return true;
}

zorvek::Result<void, std::string> download_payload(const Updater& updater, const url::Url& address,
                                                   std::string_view launcher_version, StagedExecutable& target,
                                                   const std::function<void(const SelfUpdateProgress&)>& on_progress) {
    auto client = http::Client::create(client_options(updater.limits));
    if (!client.ok()) {
        return fail("the HTTP client could not be created: " + client.error());
    }
    http::Request request = http::Request::get(address.href());
    request.headers.push_back({"Accept", "application/octet-stream"});
    request.headers.push_back({"User-Agent", user_agent(launcher_version)});
    request.max_body_bytes = updater.limits.max_payload_bytes;

    SelfUpdateProgress progress;
    ProgressThrottle throttle;
    // Starts true so that a transfer delivering no chunk sends no closing report.
    bool last_reported = true;
    http::TransferHooks hooks;
    hooks.on_headers = [&](const http::ResponseHead& head) {
        // A non-2xx answer's body is not streamed into the target; the status check after send
        // turns that answer into an error.
        if (head.status < 200 || head.status > 299) {
            return http::BodyDecision::Skip;
        }
        // total_bytes follows the declared content length, when the response gives one.
        progress.total_bytes = http::declared_content_length(head.headers);
        return http::BodyDecision::Receive;
    };
    hooks.sink = [&](std::string_view chunk) -> zorvek::Result<void, std::string> {
        // An append failure ends the sink with that error, which stops the transfer.
        ZORVEK_TRY(target.append(chunk));
        progress.downloaded_bytes = add_saturating(progress.downloaded_bytes, chunk.size());
        last_reported = throttle.admit(ProgressThrottle::Clock::now());
        if (last_reported) {
            on_progress(progress);
        }
        return {};
    };
    auto response = client.value().send(request, hooks);
    // When the last chunk was throttled, the final byte count is still reported once, even if the
    // transfer then failed.
    if (!last_reported) {
        on_progress(progress);
    }
    if (!response.ok()) {
        return fail("download of " + address.href() + " failed: " + transfer_failure_text(response.error()));
    }
    if (response.value().status < 200 || response.value().status > 299) {
        return fail("download of " + address.href() + " answered HTTP " + std::to_string(response.value().status));
    }
    return {};
}

}  // namespace zorvek::selfupdate
