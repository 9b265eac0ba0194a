/*
 * Supplies the real steady clock and sleeping behind the LaunchClock interface, as one shared
 * instance.
 */
#include "zorvek/launch/launch_clock.hpp"

#include <thread>

namespace zorvek::launch {

namespace {

class SystemLaunchClock final : public LaunchClock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }
};

}  // namespace

const LaunchClock& system_launch_clock() {
    // A function-local static, built once on first use and thread-safe since C++11.
    static const SystemLaunchClock clock;
    return clock;
}

}  // namespace zorvek::launch
