#pragma once

// The monotonic clock and the sleeps of a launch's start-up confirmation, behind one small interface
// so that the confirmation's timing can be followed without waiting for it.

#include <chrono>

namespace zorvek::launch {

class LaunchClock {
public:
    virtual ~LaunchClock() = default;
    // The current point in time of a clock that never goes back.
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Blocks the calling thread for `duration`.
    virtual void sleep_for(std::chrono::milliseconds duration) const = 0;
};

// std::chrono::steady_clock and std::this_thread::sleep_for.
const LaunchClock& system_launch_clock();

}  // namespace zorvek::launch
