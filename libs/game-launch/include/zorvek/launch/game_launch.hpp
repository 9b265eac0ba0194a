#pragma once

// Starting the installed game: the checks before the start, the launch-context file of an online
// launch, the child process with the game's command line, its start-up confirmation and the tracking
// of the started game.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/core/error.hpp"
#include "zorvek/core/installed_files.hpp"
#include "zorvek/core/installed_release.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/launch/launch_clock.hpp"
#include "zorvek/launch/launch_context.hpp"
#include "zorvek/launch/tracked_game.hpp"

namespace zorvek::launch {

// The default start-up confirmation time, in milliseconds.
inline constexpr std::uint64_t kDefaultStartupConfirmationMs = 750;

// What one launch is asked to do. The defaults are an offline launch with the default confirmation
// time that deletes its launch-context file once the start is confirmed.
struct LaunchOptions {
    // Run time handed to the game as "--run-for-ms"; a test option.
    std::optional<std::uint64_t> dummy_run_for_ms;
    // The game ticket of an online launch.
    std::optional<LaunchContext> launch_context;
    // A file the game is asked to create once it has started ("--marker-file"); a test option.
    std::optional<std::filesystem::path> marker_file;
    std::uint64_t startup_confirmation_ms = kDefaultStartupConfirmationMs;
    // True: play without a launch context, even when one is given.
    bool offline = true;
    bool remove_launch_context_after_start = true;
};

// What a successful launch reports.
struct LaunchResultDto {
    bool started = true;
    std::uint32_t process_id = 0;
    // The marker file as display text when one was asked for.
    std::optional<std::string> marker_file;
    // Never set: the launch-context path is not reported.
    std::optional<std::string> launch_context_path;
    bool should_close_launcher = false;

    friend bool operator==(const LaunchResultDto&, const LaunchResultDto&) = default;
};

// Writes the result as one object with the members "started", "processId", "markerFile",
// "launchContextPath" (a string or null each) and "shouldCloseLauncher", in that order.
void write_launch_result_dto(json::Writer& writer, const LaunchResultDto& result);

// The game's arguments: "--game-version" and the version; for an online launch
// "--zorvek-launch-context" and the file's path; "--marker-file" and its path when one is asked for;
// "--run-for-ms" and the time when one is given.
std::vector<std::string> game_arguments(const core::InstalledRelease& release,
                                        const std::optional<std::filesystem::path>& launch_context_file,
                                        const LaunchOptions& options);

// Starts the installed game. In order, the first failing check ending the launch: a tracked game that
// still runs refuses it (one that has ended is released), and so does a recorded game that still runs (one
// an earlier launcher process started; recorded_game_is_running); the release's executable must be an
// installed file marked executable, resolve inside the game folder (outside its staging and rollback
// folders) and exist as a regular file; an online launch writes its launch-context file. The game then
// starts in the game folder, is recorded at once for the launchers started after this one
// (record_started_game; a record that cannot be written is not reported), and its start is confirmed (see
// confirm_game_startup). The launch-context file is deleted after any failure once it exists, and after the
// confirmation when the options ask for it.
// A started game that still runs is tracked afterwards, also when its confirmation failed, so a second
// copy is never started beside it; the game is never stopped.
core::CoreResult<LaunchResultDto> launch_game_process(TrackedGame& tracked_game, const core::RuntimePaths& paths,
                                                      const core::InstalledRelease& release,
                                                      const std::vector<core::InstalledFile>& installed_files,
                                                      bool close_launcher_on_play, LaunchOptions options,
                                                      const LaunchClock& clock = system_launch_clock());

}  // namespace zorvek::launch
