#pragma once

// The launcher program's start: the application context (packaged configuration and embedded page)
// built on a thread with an 8 MiB stack, one empty application state, the command dispatcher, and the
// desktop host's window and event loop, which keep the main thread until the program ends. A second
// copy hands over to the first (which brings its window "main" to the front) before any window exists.
//
// After a self-update has installed a new launcher and ended the event loop, the new file is started with
// this process's command line before the program ends with 0.
//
// Exit statuses: 0 after a hand-over or a normal end (or the status a command asked for); 1 when the
// host cannot start, with "Zorvek Online Launcher failed to start: " and the reason on standard error
// (written by `main`); 101 when the application context cannot be built.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "zorvek/common/result.hpp"
#include "zorvek/host/asset_table.hpp"

namespace zorvek::shell {

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
inline constexpr int kContextFailureStatus = 101;

// Runs `job` on a new thread with a stack of `stack_bytes` and waits for it. Fails with the system's
// description when the thread cannot be started.
zorvek::Result<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

// Builds and runs the application over the embedded page; `arguments` (the command line after the
// program's name) only travel to a first copy in a hand-over. The exit status, or the host's failure
// text.
zorvek::Result<int, std::string> run(const host::AssetTable& assets, const std::vector<std::string>& arguments);

}  // namespace zorvek::shell
