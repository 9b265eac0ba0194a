#pragma once

// `--cancel-after-ms N` of the service operations that can be cancelled (check, update, repair): a second
// thread that presses cancel N milliseconds after the operation started, as the shell's cancel command
// does while the operation holds the service: through the lock-free cancellation handle.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "command_table.hpp"
#include "zorvek/update/cancellation_token.hpp"

namespace zorvek::devtool {

// No arguments (no cancel), or "--cancel-after-ms N"; anything else is nothing.
std::optional<std::optional<std::uint64_t>> parse_cancel_after(const Arguments& args);

// Cancels through `token` once `delay` has passed, unless it is destroyed first (the operation ended).
class DelayedCancel {
public:
    DelayedCancel(update::CancellationToken token, std::chrono::milliseconds delay);
    DelayedCancel(const DelayedCancel&) = delete;
    DelayedCancel& operator=(const DelayedCancel&) = delete;
    ~DelayedCancel();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// Runs `operation`, cancelled through `token` after the delay the arguments name, if any.
template <class Operation>
auto run_cancelled_after(const Arguments& args, const update::CancellationToken& token, Operation&& operation) {
    std::optional<DelayedCancel> canceller;
    if (const auto delay = parse_cancel_after(args).value_or(std::nullopt)) {
        canceller.emplace(token, std::chrono::milliseconds(*delay));
    }
    return operation();
}

}  // namespace zorvek::devtool
