/*
 * Carries out one update request: `attempt` runs the redirect hops of a single try, and
 * `send_update_request` repeats attempts. Each hop wraps the caller's header hook. The wrapper
 * spots a followable redirect, records its target and skips its body, and hands any other head to
 * the caller's hook. The three-way outcome tells the retry loop what to do: a response or a
 * `LauncherError` ends it, and a bare `TransferError` leads to another attempt.
 */
#include "update_http_exchange.hpp"

#include <chrono>
#include <thread>
#include <utility>
#include <variant>

#include "zorvek/update/update_http_error.hpp"

namespace zorvek::update::detail {

namespace {

// The redirects a browser follows by itself. The method and the headers stay as they were: the transport
// sends only GET and HEAD.
bool is_followed_redirect(int status) noexcept {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One attempt ends with the final answer, an error that ends the request, or no answer at all.
using AttemptOutcome = std::variant<http::Response, core::LauncherError, http::TransferError>;

// The message names the attempt's whole limit, not the time that was left. A 2000 ms limit reads
// "longer than 2000 ms".
http::TransferError attempt_timed_out(std::chrono::milliseconds limit) {
    http::TransferError error;
    error.kind = http::FailureKind::TimedOut;
    error.message = "the attempt took longer than " + std::to_string(limit.count()) + " ms";
    error.request_sent = true;
    return error;
}

// All hops of the attempt share `started`, so their time limits come from one steady-clock budget.
AttemptOutcome attempt(const UpdateHttpClient& client, const UpdateRequest& request) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    // The URL is copied so a redirect can replace it. A relative `Location` resolves against the
    // hop that sent it.
    url::Url current = request.url;
    for (int hops = 0;; ++hops) {
        // The origin check runs on every hop. A redirect off the origin therefore ends the request
        // as a `LauncherError` and is not retried.
        if (auto allowed = ensure_same_update_origin(client, current); !allowed.ok()) {
            return std::move(allowed).error();
        }
        std::optional<url::Url> next;
        http::TransferHooks hooks = request.hooks;
        // The lambda captures `next` and `current` by reference. It only lives for this hop's
        // `send`. A redirect with no `Location`, or one that cannot be parsed, is passed on as the
        // final answer.
        hooks.on_headers = [&](const http::ResponseHead& head) {
            if (is_followed_redirect(head.status)) {
                if (const auto location = http::find_header(head.headers, "Location")) {
                    if (auto target = url::parse(*location, current); target.ok()) {
                        next = std::move(target).value();
                        return http::BodyDecision::Skip;
                    }
                }
            }
            return request.hooks.on_headers ? request.hooks.on_headers(head) : http::BodyDecision::Receive;
        };
        if (request.cancellation != nullptr) {
            // The token is captured as a pointer, so it must outlive the request.
            hooks.should_abort = [token = request.cancellation] { return token->is_cancelled(); };
        }
        http::Request message;
        message.method = request.method;
        message.url = current.href();
        message.headers = request.headers;
        message.max_body_bytes = request.max_body_bytes;
        // For example, with a 5000 ms limit and a first hop that took 3200 ms, the second hop gets
        // 1800 ms. A hop with nothing left fails before it sends anything.
        if (request.attempt_timeout) {
            // Each hop gets what is left of the attempt's time.
            const auto left = *request.attempt_timeout -
                              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            if (left <= std::chrono::milliseconds::zero()) {
                return attempt_timed_out(*request.attempt_timeout);
            }
            message.total_timeout = left;
        }
        auto sent = client.client.send(message, hooks);
        if (!sent.ok()) {
            http::TransferError error = std::move(sent).error();
            // An abort counts as a cancellation only when the token is actually set. Any other
            // abort falls through to the checks below.
            if (error.kind == http::FailureKind::Aborted && request.cancellation != nullptr &&
                request.cancellation->is_cancelled()) {
                return cancelled_error(request.cancel_operation);
            }
            // A response head had arrived, so the failure becomes a `LauncherError`, and the outer
            // loop does not retry it.
            if (error.response) {
                return map_update_http_error(error);  // the answer had begun: its body failed
            }
            // No answer arrived, so the outer loop may retry.
            return error;
        }
        if (!next) {
            return std::move(sent).value();
        }
        // `hops` counts the redirects already followed. With 10, the eleventh redirect answer ends
        // the attempt. Because it is a `TransferError`, the whole attempt is then retried from the
        // first URL.
        if (hops == kMaxRedirects) {
            http::TransferError error;
            error.kind = http::FailureKind::Broken;
            error.message = "more than " + std::to_string(kMaxRedirects) + " redirects in a row";
            error.request_sent = true;
            return error;
        }
        current = std::move(*next);
    }
}

}  // namespace

core::CoreResult<http::Response> send_update_request(const UpdateHttpClient& client, const UpdateRequest& request) {
    // This holds the error of the latest answerless attempt. It is only read after every attempt
    // has failed that way.
    http::TransferError last;
    for (int number = 1; number <= kMaxAttempts; ++number) {
        AttemptOutcome outcome = attempt(client, request);
        if (auto* response = std::get_if<http::Response>(&outcome)) {
            return std::move(*response);
        }
        if (auto* error = std::get_if<core::LauncherError>(&outcome)) {
            return fail(std::move(*error));
        }
        last = std::get<http::TransferError>(std::move(outcome));
        // The backoff doubles: 25, 50 and 100 ms. It also sleeps after the last attempt, before
        // the failure is returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(25 << (number - 1)));
    }
    return fail(map_update_http_error(last));
}

}  // namespace zorvek::update::detail
