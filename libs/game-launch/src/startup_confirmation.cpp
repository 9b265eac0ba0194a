/*
 * Decides whether a freshly spawned game has really started. It sleeps once, asks the process
 * whether it has already exited, and then, if a marker file was requested, polls for that file for
 * up to the window. The window is at least kMinimumConfirmationMs, and it is measured from after
 * that first sleep. All waiting goes through the injected LaunchClock, so tests can drive it.
 */
#include "zorvek/launch/startup_confirmation.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::launch {

namespace {

constexpr core::ErrorKind kLaunch = core::ErrorKind::GameLaunchReservedForFuture;

// Milliseconds as a duration that the steady clock's nanoseconds can hold; longer windows are cut to
// some 292 years.
std::chrono::milliseconds bounded_milliseconds(std::uint64_t milliseconds) {
    constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(milliseconds, kLongest)));
}

bool names_regular_file(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload turns a filesystem failure into false, so an unreadable path counts
    // as not yet created instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

core::CoreResult<void> confirm_game_startup(GameProcess& process, std::uint64_t startup_confirmation_ms,
                                            const std::optional<std::filesystem::path>& marker_file,
                                            const LaunchClock& clock) {
    // A configured 0 still waits the minimum window; only the first sleep is capped at
    // kLongestConfirmationSleepMs, not the marker poll limit.
    const std::uint64_t window = std::max(startup_confirmation_ms, kMinimumConfirmationMs);
    clock.sleep_for(bounded_milliseconds(std::min(window, kLongestConfirmationSleepMs)));

    // An exit seen here has been collected by the check, so the ended game leaves no child behind
    // and is reported with its exit status.
    auto state = process.try_wait();
    if (!state.ok()) {
        return fail(core::with_source_message(
            core::new_launcher_error(kLaunch, "Game startup could not be confirmed.",
                                     "failed to inspect child process after spawn", true, "game.launch.confirm"),
            state.error().text()));
    }
    if (state.value().has_value()) {
        return fail(core::new_launcher_error_with_detail(
            kLaunch, "The game closed immediately after starting.",
            "process exited during startup confirmation with " + describe_exit_status(*state.value()), true,
            "game.launch.exited"));
    }

    if (!marker_file) {
        return success<core::LauncherError>();
    }
    const auto limit = bounded_milliseconds(window);
    const auto started = clock.now();
    // Time is checked before the marker, so the file is looked for at least once, and a marker
    // that appears only after the limit has passed is not accepted.
    for (;;) {
        if (clock.now() - started > limit) {
            return fail(core::new_launcher_error_with_detail(
                kLaunch, "Game startup marker was not created.",
                "marker file was not created at " + core::display_path(*marker_file), true, "game.launch.marker"));
        }
        if (names_regular_file(*marker_file)) {
            return success<core::LauncherError>();
        }
        clock.sleep_for(std::chrono::milliseconds(kMarkerPollMs));
    }
}

}  // namespace zorvek::launch
