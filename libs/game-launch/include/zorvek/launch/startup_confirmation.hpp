#pragma once

// The start-up confirmation of a launched game: the launch waits a moment, makes sure the game did not
// end at once and, when the launch asked the game for a marker file, waits for that file to appear.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "zorvek/core/error.hpp"
#include "zorvek/launch/game_process.hpp"
#include "zorvek/launch/launch_clock.hpp"

namespace zorvek::launch {

// The shortest confirmation window, and the longest first sleep, in milliseconds.
inline constexpr std::uint64_t kMinimumConfirmationMs = 250;
inline constexpr std::uint64_t kLongestConfirmationSleepMs = 1000;
// How often the marker file is looked for.
inline constexpr std::uint64_t kMarkerPollMs = 50;

// With W = max(`startup_confirmation_ms`, 250): sleeps min(W, 1000) ms, then asks the process without
// waiting whether it ended ("The game closed immediately after starting." with its exit status), then,
// when `marker_file` is given, looks for it as a regular file every 50 ms until more than W ms have
// passed since the first look ("Game startup marker was not created."). The process is not asked again
// while the marker is awaited.
core::CoreResult<void> confirm_game_startup(GameProcess& process, std::uint64_t startup_confirmation_ms,
                                            const std::optional<std::filesystem::path>& marker_file,
                                            const LaunchClock& clock);

}  // namespace zorvek::launch
