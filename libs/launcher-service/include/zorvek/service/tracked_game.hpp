#pragma once

// The game-activity probe of the launcher service: the update engine asks it whether the game runs before
// it touches game files.

#include <memory>

#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/launch/tracked_game.hpp"
#include "zorvek/update/game_activity.hpp"

namespace zorvek::service {

// The probe that answers "running" while the game that this service's last launch started runs (asking
// also collects it once it has ended), or while the game recorded in the runtime folder of `paths` runs:
// that one may have been started by an earlier launcher process that has closed since.
std::shared_ptr<const update::GameActivityProvider> tracked_game_activity(std::shared_ptr<launch::TrackedGame> game,
                                                                          core::RuntimePaths paths);

}  // namespace zorvek::service
