/*
 * Keeps at most one spawned game under a mutex and answers whether it still runs. is_running
 * forgets the process once try_wait reports an exit, so a later pid call returns nothing.
 * ensure_not_running turns a running answer into the retryable "already running" error, and track
 * replaces whatever was held.
 */
#include "zorvek/launch/tracked_game.hpp"

namespace zorvek::launch {

namespace {

constexpr core::ErrorKind kLaunch = core::ErrorKind::GameLaunchReservedForFuture;

}  // namespace

core::LauncherError game_already_running_error(std::string_view diagnostic) {
    return core::new_launcher_error(kLaunch, "The game is already running.", diagnostic, true, "game.launch.running");
}

core::CoreResult<bool> TrackedGame::is_running() {
    const std::lock_guard lock(mutex_);
    if (!process_) {
        return false;
    }
    auto state = process_->try_wait();
    if (!state.ok()) {
        return fail(core::with_source_message(
            core::new_launcher_error(kLaunch, "Game process status could not be checked.",
                                     "failed to inspect child process", true, "game.launch.status"),
            state.error().text()));
    }
    if (state.value().has_value()) {
        process_.reset();
        return false;
    }
    return true;
}

core::CoreResult<void> TrackedGame::ensure_not_running() {
    auto running = is_running();
    if (!running.ok()) {
        // A status failure is passed on unchanged, so a failed check and a refusal stay distinct
        // errors.
        return std::move(running).failure();
    }
    if (running.value()) {
        return fail(game_already_running_error("tracked child process is still active"));
    }
    return success<core::LauncherError>();
}

void TrackedGame::track(GameProcess process) {
    const std::lock_guard lock(mutex_);
    // The old process is destroyed before the new one is put in its place.
    process_.reset();
    process_.emplace(std::move(process));
}

std::optional<pid_t> TrackedGame::pid() const {
    const std::lock_guard lock(mutex_);
    if (!process_) {
        return std::nullopt;
    }
    return process_->pid();
}

}  // namespace zorvek::launch
