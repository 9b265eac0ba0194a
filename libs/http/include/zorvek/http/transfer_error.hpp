#pragma once

// Why an exchange failed, told apart by what the server may have seen.

#include <cstdint>
#include <optional>
#include <string>

#include "zorvek/http/message.hpp"

namespace zorvek::http {

enum class FailureKind : std::uint8_t {
    // No connection could be made (name lookup, connect, TLS handshake, connect timeout, a refused URL):
    // the request was not sent, so any request, a POST included, is safe to send again.
    NotConnected,
    // The request was sent and then no byte arrived for the idle timeout, the exchange outlasted its total
    // timeout, or the transfer fell below the client's speed floor.
    TimedOut,
    // The request may have reached the server, then the exchange broke: a reset, a connection closed
    // mid-answer, an answer that is not HTTP.
    Broken,
    // The answer's body is larger than the request's max_body_bytes.
    BodyTooLarge,
    // The body sink refused a chunk.
    SinkFailed,
    // The caller's abort hook asked to stop.
    Aborted,
};

struct TransferError {
    FailureKind kind = FailureKind::Broken;
    // What happened, in libcurl's words or ours; for diagnostics only.
    std::string message;
    // Whether the request had been handed to the connection when the exchange failed.
    bool request_sent = false;
    // The final answer's head when the failure came while its body was arriving.
    std::optional<ResponseHead> response;
};

}  // namespace zorvek::http
