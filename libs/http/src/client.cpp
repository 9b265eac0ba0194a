#include "zorvek/http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <utility>

#include "curl_handles.hpp"
#include "head_parser.hpp"
#include "zorvek/http/global_init.hpp"

namespace zorvek::http {

namespace {

using Clock = std::chrono::steady_clock;

// How often a running exchange looks at the abort hook and the idle clock when no data arrives.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// libcurl's receive buffer, which is also the largest chunk a sink is handed.
constexpr long kReceiveBufferBytes = 128 * 1024;

enum class Stop : std::uint8_t {
    None,
    SkipBody,
    BodyTooLarge,
    SinkFailed,
    Aborted,
    IdleTimeout,
    TotalTimeout,
    BelowSpeedFloor,
    CallbackFailed
};

// What one exchange keeps while libcurl runs it; libcurl's callbacks reach it through their user pointer.
struct Exchange {
    Exchange(const Request& request, const TransferHooks& hooks, const std::optional<SpeedFloor>& floor)
        : request(request), hooks(hooks) {
        if (floor) {
            speed.emplace(*floor);
        }
    }

    const Request& request;
    const TransferHooks& hooks;
    detail::HeadParser head;
    bool head_done = false;
    Response response;
    std::optional<std::uint64_t> declared_length;
    bool request_sent = false;
    Clock::time_point last_activity = Clock::now();
    // What has arrived, judged against the client's speed floor when it has one.
    std::optional<SpeedWindow> speed;
    curl_off_t uploaded = 0;
    Stop stop = Stop::None;
    std::string stop_message;

    // `bytes` of the answer (head or body) arrived just now.
    void received(std::uint64_t bytes) {
        last_activity = Clock::now();
        if (speed) {
            speed->record(last_activity, bytes);
        }
    }
    void halt(Stop reason, std::string message) {
        if (stop == Stop::None) {
            stop = reason;
            stop_message = std::move(message);
        }
    }
    bool abort_requested() {
        if (hooks.should_abort && hooks.should_abort()) {
            halt(Stop::Aborted, "the transfer was aborted by the caller");
            return true;
        }
        return false;
    }
};

// The final head is in: let the caller look at it, and refuse a declared body larger than the limit
// before any of it is read. False stops the transfer.
bool accept_head(Exchange& exchange) {
    exchange.head_done = true;
    ResponseHead head = exchange.head.head();
    exchange.response.status = head.status;
    exchange.response.headers = head.headers;
    if (exchange.hooks.on_headers && exchange.hooks.on_headers(head) == BodyDecision::Skip) {
        exchange.response.body_skipped = true;
        exchange.halt(Stop::SkipBody, {});
        return false;
    }
    if (exchange.request.method == Method::Head) {
        return true;
    }
    exchange.declared_length = declared_content_length(exchange.response.headers);
    const auto& limit = exchange.request.max_body_bytes;
    if (limit && exchange.declared_length && *exchange.declared_length > *limit) {
        exchange.halt(Stop::BodyTooLarge, "the answer declares a body of " + std::to_string(*exchange.declared_length) +
                                              " bytes, more than the limit of " + std::to_string(*limit) + " bytes");
        return false;
    }
    // A body kept in memory takes its declared length at once rather than growing chunk by chunk, which
    // copies it again at every growth; only under a limit, which bounds what a declaration can claim.
    if (limit && exchange.declared_length && !exchange.hooks.sink) {
        exchange.response.body.reserve(static_cast<std::size_t>(*exchange.declared_length));
    }
    return true;
}

extern "C" size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    try {
        exchange.received(length);
        if (exchange.head_done) {
            return length;  // trailer fields after a chunked body
        }
        if (exchange.head.feed(std::string_view(data, length)) != detail::HeadParser::Line::End ||
            exchange.head.interim()) {
            return length;
        }
        return accept_head(exchange) ? length : 0;
    } catch (...) {
        exchange.halt(Stop::CallbackFailed, "a header hook failed");
        return 0;
    }
}

extern "C" size_t on_body_chunk(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    try {
        exchange.received(length);
        if (length == 0) {
            return 0;
        }
        if (exchange.abort_requested()) {
            return 0;
        }
        const auto& limit = exchange.request.max_body_bytes;
        if (limit && exchange.response.body_bytes + length > *limit) {
            exchange.halt(Stop::BodyTooLarge,
                          "the answer's body exceeds the limit of " + std::to_string(*limit) + " bytes");
            return 0;
        }
        const std::string_view chunk(data, length);
        if (exchange.hooks.sink) {
            auto taken = exchange.hooks.sink(chunk);
            if (!taken.ok()) {
                exchange.halt(Stop::SinkFailed, std::move(taken).error());
                return 0;
            }
        } else {
            exchange.response.body.append(chunk);
        }
        exchange.response.body_bytes += length;
        if (exchange.hooks.on_progress) {
            exchange.hooks.on_progress(exchange.response.body_bytes, exchange.declared_length);
        }
        return length;
    } catch (...) {
        exchange.halt(Stop::CallbackFailed, "a body hook failed");
        return 0;
    }
}

// Called once the connection is up, right before the request goes out.
extern "C" int on_request_ready(void* user, char*, char*, int, int) {
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.request_sent = true;
    exchange.last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Sets the options of one transfer and remembers the first refusal.
class Setup {
public:
    explicit Setup(CURL* easy) : easy_(easy) {}

    template <class T>
    void set(CURLoption option, T value) {
        if (failure_ == CURLE_OK) {
            failure_ = curl_easy_setopt(easy_, option, value);
        }
    }
    void fail_with(CURLcode code) {
        if (failure_ == CURLE_OK) {
            failure_ = code;
        }
    }
    CURLcode failure() const noexcept { return failure_; }

private:
    CURL* easy_;
    CURLcode failure_ = CURLE_OK;
};

std::string header_line(const Header& header) {
    // libcurl sends "Name;" as a field with an empty value ("Name:" alone would remove the field).
    return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

std::string resolve_entry(const ResolvePin& pin) {
    std::string entry = pin.host + ":" + std::to_string(pin.port) + ":";
    for (std::size_t i = 0; i < pin.addresses.size(); ++i) {
        const auto& address = pin.addresses[i];
        entry += i == 0 ? "" : ",";
        entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    }
    return entry;
}

TransferError error_of(FailureKind kind, std::string message, const Exchange& exchange) {
    TransferError error;
    error.kind = kind;
    error.message = std::move(message);
    error.request_sent = exchange.request_sent;
    if (exchange.head_done) {
        error.response = ResponseHead{exchange.response.status, exchange.response.headers};
    }
    return error;
}

// A total timeout that runs out before the request went out means nothing reached the server.
FailureKind kind_of(Stop stop, bool request_sent) noexcept {
    switch (stop) {
        case Stop::BodyTooLarge: return FailureKind::BodyTooLarge;
        case Stop::SinkFailed: return FailureKind::SinkFailed;
        case Stop::Aborted: return FailureKind::Aborted;
        case Stop::IdleTimeout: return FailureKind::TimedOut;
        case Stop::BelowSpeedFloor: return FailureKind::TimedOut;
        case Stop::TotalTimeout: return request_sent ? FailureKind::TimedOut : FailureKind::NotConnected;
        default: return FailureKind::Broken;
    }
}

}  // namespace

zorvek::Result<Client, std::string> Client::create(ClientOptions options) {
    ZORVEK_TRY(install_default_crypto_provider());
    return Client(std::move(options));
}

zorvek::Result<Response, TransferError> Client::send(const Request& request, const TransferHooks& hooks) const {
    Exchange exchange(request, hooks, options_.speed_floor);
    const detail::EasyHandle easy(curl_easy_init());
    const detail::MultiHandle multi(curl_multi_init());
    if (!easy || !multi) {
        return fail(error_of(FailureKind::NotConnected, "libcurl could not create a transfer", exchange));
    }
    std::array<char, CURL_ERROR_SIZE> error_text{};
    detail::StringList header_lines;
    detail::StringList resolve_entries;

    Setup setup(easy.get());
    setup.set(CURLOPT_ERRORBUFFER, error_text.data());
    setup.set(CURLOPT_URL, request.url.c_str());
    setup.set(CURLOPT_PROTOCOLS_STR, "http,https");
    setup.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setup.set(CURLOPT_FOLLOWLOCATION, 0L);
    setup.set(CURLOPT_NOSIGNAL, 1L);
    // One connection per request, closed when the answer is done.
    setup.set(CURLOPT_FRESH_CONNECT, 1L);
    setup.set(CURLOPT_FORBID_REUSE, 1L);
    setup.set(CURLOPT_SSL_VERIFYPEER, 1L);
    setup.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_bundle) {
        setup.set(CURLOPT_CAINFO, options_.ca_bundle->c_str());
    }
    setup.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    setup.set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    setup.set(CURLOPT_HEADERFUNCTION, on_header_line);
    setup.set(CURLOPT_HEADERDATA, &exchange);
    setup.set(CURLOPT_WRITEFUNCTION, on_body_chunk);
    setup.set(CURLOPT_WRITEDATA, &exchange);
    setup.set(CURLOPT_PREREQFUNCTION, on_request_ready);
    setup.set(CURLOPT_PREREQDATA, &exchange);
    switch (request.method) {
        case Method::Get:
            setup.set(CURLOPT_HTTPGET, 1L);
            break;
        case Method::Head:
            setup.set(CURLOPT_NOBODY, 1L);
            // libcurl refuses a whole answer whose Content-Length is not a number; a HEAD answer has no body
            // to frame, so its fields are handed to the caller as they came.
            setup.set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
            break;
        case Method::Post:
            setup.set(CURLOPT_POST, 1L);
            setup.set(CURLOPT_POSTFIELDS, request.body.data());
            setup.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            break;
    }
    for (const auto& header : request.headers) {
        if (!header_lines.append(header_line(header).c_str())) {
            setup.fail_with(CURLE_OUT_OF_MEMORY);
        }
    }
    setup.set(CURLOPT_HTTPHEADER, header_lines.get());
    for (const auto& pin : options_.resolve) {
        if (!resolve_entries.append(resolve_entry(pin).c_str())) {
            setup.fail_with(CURLE_OUT_OF_MEMORY);
        }
    }
    setup.set(CURLOPT_RESOLVE, resolve_entries.get());
    if (setup.failure() != CURLE_OK) {
        return fail(error_of(FailureKind::NotConnected,
                             std::string("the request could not be set up: ") + curl_easy_strerror(setup.failure()),
                             exchange));
    }

    const detail::MultiAttachment attachment(multi.get(), easy.get());
    if (!attachment.attached()) {
        return fail(error_of(FailureKind::NotConnected, "libcurl could not start the transfer", exchange));
    }
    CURLcode result = CURLE_OK;
    // A plain time point beside a flag: g++ 12 at -O2 takes an optional one for uninitialised.
    // The request's own total timeout replaces the client's.
    const bool has_deadline = request.total_timeout.has_value() || options_.total_timeout.has_value();
    const std::chrono::milliseconds total_limit =
        request.total_timeout.value_or(options_.total_timeout.value_or(std::chrono::milliseconds{}));
    const Clock::time_point deadline = Clock::now() + total_limit;
    while (true) {
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi.get(), &running);
        if (performed != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            exchange.halt(Stop::CallbackFailed, curl_multi_strerror(performed));
            break;
        }
        if (running == 0) {
            int queued = 0;
            const CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
            result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_RECV_ERROR;
            break;
        }
        if (exchange.abort_requested()) {
            break;
        }
        curl_off_t uploaded = 0;
        if (curl_easy_getinfo(easy.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK &&
            uploaded != exchange.uploaded) {
            exchange.uploaded = uploaded;
            exchange.last_activity = Clock::now();
        }
        auto wait = kPollInterval;
        if (has_deadline) {
            const auto now = Clock::now();
            if (now >= deadline) {
                exchange.halt(Stop::TotalTimeout,
                              "the exchange took longer than " + std::to_string(total_limit.count()) + " ms");
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            wait = std::min(wait, left + std::chrono::milliseconds(1));
        }
        if (exchange.request_sent) {
            const auto now = Clock::now();
            // Judged here, by our own count, not by libcurl's low-speed limit: that one averages over a
            // few seconds of its own and starts again after every burst. Judged before the idle timeout:
            // its window starts at the answer's first byte, so with a window no longer than the idle
            // timeout (as the update and self-update clients have it) it is due first, and a trickle that
            // runs both out at once is told as what it is.
            if (exchange.speed && exchange.speed->below_floor(now)) {
                exchange.halt(Stop::BelowSpeedFloor,
                              "transfer too slow: fewer than " + std::to_string(exchange.speed->required_bytes()) +
                                  " bytes arrived in the last " + std::to_string(options_.speed_floor->window.count()) +
                                  " ms (the floor is " + std::to_string(options_.speed_floor->bytes_per_second) +
                                  " bytes per second)");
                break;
            }
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - exchange.last_activity);
            if (idle >= options_.idle_timeout) {
                exchange.halt(Stop::IdleTimeout,
                              "no data arrived for " + std::to_string(options_.idle_timeout.count()) + " ms");
                break;
            }
            wait = std::min(wait, options_.idle_timeout - idle);
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }

    if (exchange.stop == Stop::SkipBody) {
        return std::move(exchange.response);
    }
    if (exchange.stop != Stop::None) {
        return fail(error_of(kind_of(exchange.stop, exchange.request_sent), std::move(exchange.stop_message), exchange));
    }
    if (result == CURLE_OK) {
        return std::move(exchange.response);
    }
    std::string message = error_text.front() != '\0' ? std::string(error_text.data()) : curl_easy_strerror(result);
    // libcurl times out only while connecting (the other limits are ours), but a late one still counts
    // as what it is.
    const FailureKind kind = !exchange.request_sent                  ? FailureKind::NotConnected
                             : result == CURLE_OPERATION_TIMEDOUT ? FailureKind::TimedOut
                                                                  : FailureKind::Broken;
    return fail(error_of(kind, std::move(message), exchange));
}

}  // namespace zorvek::http
