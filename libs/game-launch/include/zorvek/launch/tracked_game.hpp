#pragma once

// The game the launcher started last. A launch checks it before starting another copy and replaces it
// after a start; the update engine asks it whether the game is running before it touches the game
// folder. Both reach it through the one object, whose lock keeps them apart.

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/launch/game_process.hpp"

namespace zorvek::launch {

// The refusal of a launch while a game runs: "The game is already running.", operation
// "game.launch.running", with `diagnostic` saying how the running game is known.
core::LauncherError game_already_running_error(std::string_view diagnostic);

class TrackedGame {
public:
    TrackedGame() = default;
    TrackedGame(const TrackedGame&) = delete;
    TrackedGame& operator=(const TrackedGame&) = delete;

    // Asks the tracked game, without waiting, whether it still runs. A game that has ended is released
    // (its exit status collected) and the slot emptied. Returns true while a game runs, false when none
    // is tracked any more; fails with "Game process status could not be checked." when the operating
    // system cannot tell (the game stays tracked).
    core::CoreResult<bool> is_running();

    // The check before a launch: succeeds when no game runs, "The game is already running." otherwise.
    core::CoreResult<void> ensure_not_running();

    // Tracks `process` from now on; a game held before is released first.
    void track(GameProcess process);

    // The process id of the tracked game, if one is held.
    std::optional<pid_t> pid() const;

private:
    mutable std::mutex mutex_;
    std::optional<GameProcess> process_;
};

}  // namespace zorvek::launch
