#pragma once

// The messages between the page shim and the host. The shim posts one JSON text per invoke; the host
// answers every invoke, and delivers every event, by running a short script in the page that calls back
// into the shim, so replies and events reach the page in exactly the order the host sends them.

#include <cstdint>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::host {

// One invoke as the shim posts it:
// {"token": shim secret, "cmd": name, "args": value, "resolve": callback id, "reject": callback id}.
struct InvokeMessage {
    std::string token;
    std::string command;
    std::string args_json;  // the args value, written compactly ("{}" when the page sent none)
    std::uint64_t resolve_id = 0;
    std::uint64_t reject_id = 0;
};

// Fails with a text naming what is wrong; such a message is dropped, since there is no callback to
// answer it through.
zorvek::Result<InvokeMessage, std::string> parse_invoke_message(std::string_view text);

// The arguments of "plugin:event|listen": {"event": name, "target": {...}, "handler": callback id}.
struct ListenArgs {
    std::string event;
    std::uint64_t handler = 0;
};
zorvek::Result<ListenArgs, std::string> parse_listen_args(std::string_view args_json);

// The arguments of "plugin:event|unlisten": {"event": name, "eventId": id}.
struct UnlistenArgs {
    std::string event;
    std::uint64_t event_id = 0;
};
zorvek::Result<UnlistenArgs, std::string> parse_unlisten_args(std::string_view args_json);

// The name of the page-side entry points the host calls; defined by the shim, not writable by the page.
inline constexpr std::string_view kShimNativeEntry = "__ZORVEK_NATIVE__";

// Settles an invoke: resolves it with the JSON result `text`, or rejects it with the error `text`.
std::string reply_script(const InvokeMessage& invoke, bool ok, std::string_view text);

// Calls the listener's handler with the event record {event, id, payload}.
std::string event_script(std::uint64_t handler, std::string_view event, std::uint64_t event_id,
                         std::string_view payload_json);

}  // namespace zorvek::host
