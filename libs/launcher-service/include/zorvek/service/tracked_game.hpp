#pragma once

// The game process that the last launch started, kept by the launcher service. The update engine asks
// it, through its game-activity probe, whether the game still runs before it touches game files.

#include <memory>

#include "zorvek/core/error.hpp"
#include "zorvek/update/game_activity.hpp"

namespace zorvek::service {

// A started game process as the service sees it; the launch wraps its own process handle in one.
class TrackedGameProcess {
public:
    virtual ~TrackedGameProcess() = default;
    // Whether the process still runs, asked without waiting for it.
    virtual core::CoreResult<bool> is_running() = 0;
};

// The slot of the tracked game: empty until a launch fills it.
class TrackedGame {
public:
    // Keeps `process` in place of the one held before.
    void track(std::unique_ptr<TrackedGameProcess> process) noexcept { process_ = std::move(process); }
    // Hands the held process over, leaving the slot empty.
    std::unique_ptr<TrackedGameProcess> take() noexcept { return std::move(process_); }
    bool empty() const noexcept { return process_ == nullptr; }

    // Whether the held process still runs; false when the slot is empty. A failed query is passed on.
    core::CoreResult<bool> is_running() const;

private:
    std::unique_ptr<TrackedGameProcess> process_;
};

// The game-activity probe that answers from the tracked game.
std::shared_ptr<const update::GameActivityProvider> tracked_game_activity(std::shared_ptr<const TrackedGame> game);

}  // namespace zorvek::service
