#pragma once

// A blocking HTTP client over libcurl. Each request runs on the calling thread on a connection of its own
// that is closed when the answer is done: nothing is kept between requests (no connection, no name cache,
// no cookie). Only http and https are spoken; TLS verifies the peer's certificate and host name against
// the system's certificate store; redirects are returned to the caller, never followed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/common/result.hpp"
#include "zorvek/http/message.hpp"
#include "zorvek/http/speed_floor.hpp"
#include "zorvek/http/transfer_error.hpp"

namespace zorvek::http {

// Sends connections for host:port to the given addresses instead of asking the name resolver (TLS still
// checks the certificate against `host`).
struct ResolvePin {
    std::string host;
    std::uint16_t port = 0;
    // IPv4 or IPv6 address texts, tried in order.
    std::vector<std::string> addresses;
};

struct ClientOptions {
    // The most time to spend connecting (name lookup and TLS handshake included).
    std::chrono::milliseconds connect_timeout{30000};
    // Once the request is sent, the exchange fails when no byte arrives for this long. Without a total
    // timeout there is no limit on the whole exchange, so a large body may take as long as it needs while
    // data keeps coming.
    std::chrono::milliseconds idle_timeout{30000};
    // When set, the whole exchange, from connecting to the body's last byte, fails once it has taken this
    // long: TimedOut once the request went out, NotConnected while the connection was still being made.
    std::optional<std::chrono::milliseconds> total_timeout;
    // When set, every exchange of this client is held to it (see SpeedFloor).
    std::optional<SpeedFloor> speed_floor;
    std::vector<ResolvePin> resolve;
    // Certificate authorities to trust instead of the system's store (tests bring their own).
    std::optional<std::filesystem::path> ca_bundle;
};

enum class BodyDecision : std::uint8_t { Receive, Skip };

// How the caller takes part in one exchange; every member is optional.
struct TransferHooks {
    // Called once the final head is in. Skip ends the exchange there and returns the answer without body.
    std::function<BodyDecision(const ResponseHead&)> on_headers;
    // Receives the body in chunks instead of Response::body, so memory does not grow with the body.
    // An error text stops the exchange with SinkFailed.
    std::function<zorvek::Result<void, std::string>(std::string_view chunk)> sink;
    // Asked while the exchange runs (at least every 100 ms and for each chunk); true stops it with Aborted.
    std::function<bool()> should_abort;
    // Told after each chunk: body bytes so far and the declared length, if any.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> declared)> on_progress;
};

class Client {
public:
    // Fails only when libcurl cannot be initialised (see install_default_crypto_provider).
    static zorvek::Result<Client, std::string> create(ClientOptions options);

    // Sends the request and waits for the whole answer. Any status is an answer; an exchange that
    // produced none, or whose body failed, is a TransferError.
    zorvek::Result<Response, TransferError> send(const Request& request, const TransferHooks& hooks = {}) const;

    const ClientOptions& options() const noexcept { return options_; }

private:
    explicit Client(ClientOptions options) : options_(std::move(options)) {}
    ClientOptions options_;
};

}  // namespace zorvek::http
