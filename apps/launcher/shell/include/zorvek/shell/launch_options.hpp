#pragma once

// What a game launch is asked to do, read afresh from the environment at every launch:
// - ZORVEK_LAUNCHER_DEV_PLAY_MARKER (a switch) asks for a start-up marker file and a test run time;
// - ZORVEK_LAUNCHER_DEV_MARKER_FILE: where the marker goes, used exactly as set (also empty); unset,
//   "dummy-game-started.txt" in the logs folder;
// - ZORVEK_LAUNCHER_DUMMY_RUN_FOR_MS: the run time handed to the game;
// - ZORVEK_LAUNCHER_STARTUP_CONFIRMATION_MS: how long the start is watched, 750 ms when not a number.
// The two middle ones are read only when the marker switch is on.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "zorvek/launch/game_launch.hpp"

namespace zorvek::shell {

// The value of an environment variable, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// An unsigned decimal number: the text trimmed of Unicode white space must be an optional single "+"
// and then ASCII digits only, at most 18446744073709551615. Anything else (unset, not UTF-8, empty, a
// sign "-", inner spaces, a fraction, a lone "+") gives nothing.
std::optional<std::uint64_t> parse_u64_text(const std::optional<std::string>& value);

// parse_u64_text of the variable `name` of this process.
std::optional<std::uint64_t> parse_env_u64(const char* name);

// An offline launch (no launch context) that removes its launch-context file once the start is
// confirmed, with the test options of the environment. `logs_dir` is neither created nor checked.
launch::LaunchOptions load_launch_options(const std::filesystem::path& logs_dir, const EnvironmentLookup& lookup);
// The same over this process's environment.
launch::LaunchOptions load_launch_options(const std::filesystem::path& logs_dir);

}  // namespace zorvek::shell
