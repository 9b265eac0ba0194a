#pragma once

// What the feed request and the download share: the client's limits, the User-Agent and the text of
// a failed exchange.

#include <string>
#include <string_view>

#include "zorvek/http/client.hpp"
#include "zorvek/selfupdate/updater_config.hpp"

namespace zorvek::selfupdate {

inline http::ClientOptions client_options(const TransferLimits& limits) {
    http::ClientOptions options;
    options.connect_timeout = limits.connect_timeout;
    options.idle_timeout = limits.stall_timeout;
    options.speed_floor = http::SpeedFloor{limits.min_payload_bytes_per_second, limits.stall_timeout};
    return options;
}

inline std::string user_agent(std::string_view launcher_version) {
    return "ZorvekOnlineLauncher/" + std::string(launcher_version) + " self-update";
}

inline std::string transfer_failure_text(const http::TransferError& error) {
    switch (error.kind) {
        case http::FailureKind::TimedOut:
            return "timed out: the server sent too slowly or not at all (" + error.message + ")";
        case http::FailureKind::BodyTooLarge:
            return "the answer is larger than allowed (" + error.message + ")";
        default:
            return error.message;
    }
}

}  // namespace zorvek::selfupdate
