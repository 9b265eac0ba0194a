#pragma once

// The game-activity probe of the launcher service: the update engine asks the game that the last launch
// started whether it still runs before it touches game files.

#include <memory>

#include "zorvek/launch/tracked_game.hpp"
#include "zorvek/update/game_activity.hpp"

namespace zorvek::service {

// The probe that answers from the tracked game; asking it also collects a game that has ended.
std::shared_ptr<const update::GameActivityProvider> tracked_game_activity(std::shared_ptr<launch::TrackedGame> game);

}  // namespace zorvek::service
