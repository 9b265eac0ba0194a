/*
 * Tracks how many bytes arrived within a sliding time window, to judge whether a transfer has
 * fallen below a required rate. `record` adds bytes into short time slices. `below_floor` first
 * drops the slices that lie wholly before the window, then compares what remains with the bytes
 * the floor requires over one window.
 */
#include "zorvek/http/speed_floor.hpp"

#include <algorithm>

namespace zorvek::http {

namespace {

// How many slices a window is cut into.
constexpr std::int64_t kSlicesPerWindow = 32;

// bytes_per_second × window, in whole bytes, without overflowing on the way.
std::uint64_t bytes_in(std::uint64_t bytes_per_second, std::chrono::milliseconds window) {
    const auto ms = static_cast<std::uint64_t>(window.count());
    // The rate is split into thousands and a remainder so the rate is never multiplied by the
    // whole millisecond count. Example: 1024 B/s over 1000 ms gives 1 × 1000 + 24 × 1000 / 1000,
    // which is 1024.
    return bytes_per_second / 1000 * ms + bytes_per_second % 1000 * ms / 1000;
}

}  // namespace

// Zero values are raised to 1 so the window, slice and requirement are never zero. A 1 s window is
// cut into slices of about 31 ms.
SpeedWindow::SpeedWindow(SpeedFloor floor)
    : window_(std::max(floor.window, std::chrono::milliseconds(1))),
      slice_(std::max<Clock::duration>(window_ / kSlicesPerWindow, std::chrono::milliseconds(1))),
      required_bytes_(bytes_in(std::max<std::uint64_t>(floor.bytes_per_second, 1),
                               std::chrono::duration_cast<std::chrono::milliseconds>(window_))) {}

void SpeedWindow::record(Clock::time_point now, std::uint64_t bytes) {
    if (!started_) {
        started_ = true;
        first_byte_ = now;
    }
    // Bytes arriving within one slice length of the newest slice's start are merged into that
    // slice. This keeps the deque short.
    if (!slices_.empty() && now - slices_.back().first < slice_) {
        slices_.back().last = now;
        slices_.back().bytes += bytes;
    } else {
        slices_.push_back(Slice{now, now, bytes});
    }
    in_window_ += bytes;
}

void SpeedWindow::forget_before(Clock::time_point now) {
    const Clock::time_point start = now - window_;
    // A slice is dropped only once its last byte is at or before the window's start. A slice that
    // straddles the start still counts in full.
    while (!slices_.empty() && slices_.front().last <= start) {
        in_window_ -= slices_.front().bytes;
        slices_.pop_front();
    }
}

bool SpeedWindow::below_floor(Clock::time_point now) {
    // No verdict is given before the first byte, or before a whole window has passed since that
    // byte.
    if (!started_ || now - first_byte_ < window_) {
        return false;
    }
    forget_before(now);
    return in_window_ < required_bytes_;
}

}  // namespace zorvek::http
