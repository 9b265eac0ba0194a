/*
 * Starts the installed game as a child process after a series of checks, and reports the start as
 * a JSON object. launch_game_process first refuses when this launcher's TrackedGame or the record
 * left by an earlier launcher shows a game running. It then resolves the executable from the
 * installed-file records, writes a launch-context file for online play, spawns the game with the
 * arguments from game_arguments, records it and waits for its start to be confirmed. A context
 * file written before a later failure is removed again. A started game is handed to the
 * TrackedGame, which later launches and the update engine consult.
 */
#include "zorvek/launch/game_launch.hpp"

#include <algorithm>
#include <system_error>

#include "zorvek/core/file_verifier.hpp"
#include "zorvek/launch/game_process.hpp"
#include "zorvek/launch/game_process_record.hpp"
#include "zorvek/launch/startup_confirmation.hpp"

namespace zorvek::launch {

namespace fs = std::filesystem;

namespace {

// The error kind given to the launch errors this file builds itself; errors from path resolution
// are converted with their own kind.
constexpr core::ErrorKind kLaunch = core::ErrorKind::GameLaunchReservedForFuture;

core::LauncherError launch_error(std::string_view user_message, std::string_view diagnostic, bool retryable,
                                 std::string_view operation) {
    return core::new_launcher_error(kLaunch, user_message, diagnostic, retryable, operation);
}

// The release's executable as a checked path in the game folder.
core::CoreResult<fs::path> game_executable(const core::RuntimePaths& paths, const core::InstalledRelease& release,
                                           const std::vector<core::InstalledFile>& installed_files) {
    // The entrypoint is found by comparing path text exactly, with no normalising, so "bin/game"
    // and "./bin/game" would not match.
    const std::string& executable_path = release.executable_path.as_str();
    const auto record = std::find_if(installed_files.begin(), installed_files.end(),
                                     [&](const core::InstalledFile& file) { return file.path.as_str() == executable_path; });
    if (record == installed_files.end()) {
        return fail(launch_error("The game executable is not managed by the launcher.",
                                 "entrypoint is absent from installed_files", false, "game.launch.managed"));
    }
    // Only the installed-file record's flag is checked here; the file's mode on disk is not.
    if (!record->executable) {
        return fail(launch_error("The configured game entrypoint is not executable.",
                                 "installed file record is not marked executable", false, "game.launch.executable"));
    }
    auto resolved = core::resolve_managed_game_path(paths, executable_path);
    if (!resolved.ok()) {
        return fail(core::runtime_path_error_to_launcher_error(resolved.error(), "game.launch.path"));
    }
    const fs::path& executable = resolved.value();
    // A resolved path is refused both when it lies outside the game folder and when it lies inside
    // the staging or rollback folder.
    if (!core::path_is_within(executable, paths.game_dir) || core::path_is_within(executable, paths.staging_dir) ||
        core::path_is_within(executable, paths.rollback_dir)) {
        return fail(launch_error("The game executable path is not allowed.",
                                 "resolved executable escaped the active game directory", false, "game.launch.path"));
    }
    std::error_code error;
    // The error_code overload does not throw; a failed stat also reads as "not a regular file", so
    // it lands here too. Unlike the refusals above, this one is marked retryable.
    if (!fs::is_regular_file(executable, error)) {
        return fail(core::new_launcher_error_with_detail(kLaunch, "The game executable is missing.",
                                                         "missing executable " + core::display_path(executable), true,
                                                         "game.launch.missing"));
    }
    return executable;
}

// A game that an earlier launcher process started, known by its record, runs on after that process has
// closed: a second copy is not started beside it, and its record is not replaced.
core::CoreResult<void> ensure_no_recorded_game_running(const core::RuntimePaths& paths) {
    // A status that cannot be checked fails the launch instead of being read as "no game", so
    // doubt never yields a second copy.
    auto running = recorded_game_is_running(paths);
    if (!running.ok()) {
        return std::move(running).failure();
    }
    if (running.value()) {
        return fail(game_already_running_error("recorded game process is still active"));
    }
    return {};
}

// Deletes the launch-context file, if one was written; how that goes is not reported.
void discard_launch_context(const core::RuntimePaths& paths, const std::optional<fs::path>& file) {
    // Only a written file is named; offline launches pass an empty optional and nothing happens.
    if (file) {
        (void)remove_launch_context(paths, *file);
    }
}

}  // namespace

// Keys are written in a fixed order; an empty optional marker file or context path becomes JSON
// null.
void write_launch_result_dto(json::Writer& writer, const LaunchResultDto& result) {
    writer.begin_object();
    writer.key("started");
    writer.boolean(result.started);
    writer.key("processId");
    writer.u64(result.process_id);
    writer.key("markerFile");
    writer.string_or_null(result.marker_file);
    writer.key("launchContextPath");
    writer.string_or_null(result.launch_context_path);
    writer.key("shouldCloseLauncher");
    writer.boolean(result.should_close_launcher);
    writer.end_object();
}

// The version always comes first, then the optional pairs in a fixed order. Example: version
// "1.2", no context, marker "/tmp/m" gives {"--game-version", "1.2", "--marker-file", "/tmp/m"}.
// The executable is not in this list; spawn_game_process puts it in front as argv[0].
std::vector<std::string> game_arguments(const core::InstalledRelease& release,
                                        const std::optional<fs::path>& launch_context_file,
                                        const LaunchOptions& options) {
    std::vector<std::string> arguments{"--game-version", release.version.as_str()};
    if (launch_context_file) {
        arguments.insert(arguments.end(), {"--zorvek-launch-context", launch_context_file->native()});
    }
    if (options.marker_file) {
        arguments.insert(arguments.end(), {"--marker-file", options.marker_file->native()});
    }
    if (options.dummy_run_for_ms) {
        arguments.insert(arguments.end(), {"--run-for-ms", std::to_string(*options.dummy_run_for_ms)});
    }
    return arguments;
}

core::CoreResult<LaunchResultDto> launch_game_process(TrackedGame& tracked_game, const core::RuntimePaths& paths,
                                                      const core::InstalledRelease& release,
                                                      const std::vector<core::InstalledFile>& installed_files,
                                                      bool close_launcher_on_play, LaunchOptions options,
                                                      const LaunchClock& clock) {
    // Both running checks come before anything is written, so a refused launch leaves no context
    // file behind.
    ZORVEK_TRY(tracked_game.ensure_not_running());
    ZORVEK_TRY(ensure_no_recorded_game_running(paths));
    auto executable = game_executable(paths, release, installed_files);
    if (!executable.ok()) {
        return std::move(executable).failure();
    }

    std::optional<fs::path> context_file;
    // An offline launch writes no context file and passes no context argument.
    if (!options.offline) {
        if (!options.launch_context) {
            return fail(launch_error("Online play requires a fresh game ticket.",
                                     "online launch requested without launch context", false, "game.launch.context"));
        }
        auto written = write_launch_context(paths, *options.launch_context);
        if (!written.ok()) {
            return std::move(written).failure();
        }
        context_file = std::move(written).value();
    }

    // The game runs with the game folder as its working directory.
    const GameCommand command{executable.value(), game_arguments(release, context_file, options), paths.game_dir};
    auto spawned = spawn_game_process(command);
    if (!spawned.ok()) {
        // The game never started, so nothing will read the context file; it is removed before the
        // error is returned.
        discard_launch_context(paths, context_file);
        return fail(core::with_source_message(
            core::new_launcher_error_with_detail(kLaunch, "The game could not be started.",
                                                 "failed to spawn " + core::display_path(executable.value()), true,
                                                 "game.launch.spawn"),
            spawned.error().text()));
    }
    GameProcess process = std::move(spawned).value();
    // The pid is read now because the process object is moved into the tracker further down.
    const auto process_id = static_cast<std::uint32_t>(process.pid());
    // The game runs from here on, also while its start is confirmed, and it outlives this launcher: it is
    // recorded now so that a launcher started later keeps updates away from its files. A record that cannot
    // be written does not turn the started game into a failed launch: this launcher's own tracking still
    // guards it, and a failed launch would not stop the game anyway.
    (void)record_started_game(paths, process.pid());

    // On failure the context file is removed whether the game is still up or not.
    if (auto confirmed = confirm_game_startup(process, options.startup_confirmation_ms, options.marker_file, clock);
        !confirmed.ok()) {
        discard_launch_context(paths, context_file);
        // A game that is still up stays tracked, so that the next launch does not start a second copy.
        if (const auto state = process.try_wait(); state.ok() && !state.value().has_value()) {
            tracked_game.track(std::move(process));
        }
        return std::move(confirmed).failure();
    }

    // Otherwise the file stays for the game to read after this call returns.
    if (options.remove_launch_context_after_start) {
        discard_launch_context(paths, context_file);
    }
    // Any game tracked before is released and replaced by this one.
    tracked_game.track(std::move(process));

    LaunchResultDto result;
    result.started = true;
    result.process_id = process_id;
    if (options.marker_file) {
        result.marker_file = core::display_path(*options.marker_file);
    }
    result.should_close_launcher = close_launcher_on_play;
    return result;
}

}  // namespace zorvek::launch
