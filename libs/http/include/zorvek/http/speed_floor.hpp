#pragma once

// The slowest a transfer may run, and the window that judges it.

#include <chrono>
#include <cstdint>
#include <deque>

namespace zorvek::http {

// Once a whole `window` has passed since the answer's first byte, the exchange fails as TimedOut whenever
// fewer than `bytes_per_second` × `window` bytes arrived in the last `window` (head and body alike).
// The window slides: a burst now and then that keeps the average below the floor does not reset it, and
// neither does a brisk start followed by a trickle. Unlike the idle timeout, a server that sends a byte
// now and then cannot keep an exchange alive.
struct SpeedFloor {
    std::uint64_t bytes_per_second = 1024;
    std::chrono::milliseconds window{30000};
};

// Counts what arrives and tells when the floor is broken. The arrivals are kept as at most a few dozen
// slices of the window, so memory does not grow with the rate; a slice counts while its latest byte is
// inside the window, which errs, by at most one slice, on the side of the transfer.
class SpeedWindow {
public:
    using Clock = std::chrono::steady_clock;

    explicit SpeedWindow(SpeedFloor floor);

    // `bytes` arrived at `now`; `now` never goes back.
    void record(Clock::time_point now, std::uint64_t bytes);

    // True once a whole window has passed since the first byte recorded and fewer bytes than the floor
    // asks for arrived in the window that ends at `now`. Never true before the first byte: waiting for
    // the answer to begin is the idle timeout's to judge.
    bool below_floor(Clock::time_point now);

    // The bytes the floor asks for in one window.
    std::uint64_t required_bytes() const noexcept { return required_bytes_; }

private:
    struct Slice {
        Clock::time_point first;
        Clock::time_point last;
        std::uint64_t bytes = 0;
    };
    void forget_before(Clock::time_point now);

    Clock::duration window_;
    Clock::duration slice_;
    std::uint64_t required_bytes_;
    bool started_ = false;
    Clock::time_point first_byte_{};
    std::deque<Slice> slices_;
    std::uint64_t in_window_ = 0;
};

}  // namespace zorvek::http
