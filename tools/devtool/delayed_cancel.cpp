/*
 * Parses the cancel option and runs the timer thread behind DelayedCancel. The thread waits on the
 * condition variable until the delay ends or the destructor signals done, and it cancels the token
 * only on timeout.
 */
#include "delayed_cancel.hpp"

#include <charconv>
#include <string_view>
#include <utility>

namespace zorvek::devtool {

// nullopt outside means the arguments are bad; an empty value inside means no cancel was asked
// for.
std::optional<std::optional<std::uint64_t>> parse_cancel_after(const Arguments& args) {
    if (args.empty()) {
        return std::optional<std::uint64_t>();
    }
    if (args.size() != 2 || args[0] != "--cancel-after-ms") {
        return std::nullopt;
    }
    const std::string_view text = args[1];
    std::uint64_t milliseconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return std::optional<std::uint64_t>(milliseconds);
}

DelayedCancel::DelayedCancel(update::CancellationToken token, std::chrono::milliseconds delay)
    : thread_([this, token = std::move(token), delay] {
          std::unique_lock lock(mutex_);
          // The predicate form returns false only when the delay has expired with done_ still
          // false.
          if (!ended_.wait_for(lock, delay, [this] { return done_; })) {
              token.cancel();
          }
      }) {}

DelayedCancel::~DelayedCancel() {
    {
        const std::lock_guard lock(mutex_);
        // done_ is set under the lock, so the waiting thread cannot miss it before the notify.
        done_ = true;
    }
    ended_.notify_one();
    thread_.join();
}

}  // namespace zorvek::devtool
