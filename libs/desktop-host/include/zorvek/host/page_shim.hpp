#pragma once

// The script the host injects at document start into the main frame of its page. It defines
// window.__ZORVEK_BRIDGE__ (invoke, transformCallback) and window.__ZORVEK_EVENTS__
// (unregisterListener) before any page script runs, and the entry points the host calls to settle
// invokes and deliver events (see README.md for the whole contract).

#include <string>
#include <string_view>

namespace zorvek::host {

// The name of the script message handler the shim posts to.
inline constexpr std::string_view kInvokeMessageHandler = "zorvekInvoke";

// The shim's text with `token`, the per-run secret that marks its messages, built in. The token is
// held in the shim's closure only; it must be a text of letters and digits.
std::string page_shim_source(std::string_view token);

// A fresh secret of 64 hexadecimal digits from the system's random source.
std::string make_shim_token();

}  // namespace zorvek::host
