#pragma once

// The desktop host: one GTK window labelled "main" with a WebKit web view that shows the embedded page
// from the application's own scheme, the page's invoke bridge to a Dispatcher, events to the page, and
// single-instance hand-over. GTK and WebKit are touched on the calling (main) thread only; commands run
// on the lanes their mode names, and every reply and event comes back through one main-loop queue.

#include <string>

#include "zorvek/common/result.hpp"
#include "zorvek/host/asset_table.hpp"
#include "zorvek/host/dispatcher.hpp"
#include "zorvek/host/host_config.hpp"

namespace zorvek::host {

struct HostOptions {
    // Lets WebKitWebDriver drive the window (automation allowed on the web context, the window's web
    // view handed to the automation session). For tests only: the caller decides when to set it.
    bool automation = false;
    // What a later copy sends to this one when it hands over (its command line and working folder).
    std::string handover;
};

// Runs the host until its window closes or a command asks to exit, and returns the exit status: 0 for
// a window closed, a termination signal, or a hand-over to a copy that already runs (then no window is
// opened at all); the status a command asked for otherwise. Fails, with a text for the user, when the
// display cannot be opened. Call it once, from the main thread.
zorvek::Result<int, std::string> run_desktop_host(const HostConfig& config, const AssetTable& assets,
                                                  Dispatcher& dispatcher, const HostOptions& options);

}  // namespace zorvek::host
