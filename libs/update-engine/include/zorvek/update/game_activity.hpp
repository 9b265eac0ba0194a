#pragma once

// Whether the game is running: the probe that download, apply and repair ask before they touch game files.

#include <memory>
#include <string_view>

#include "zorvek/core/error.hpp"

namespace zorvek::update {

// Tells whether a game process is running. Implementations are shared between the engine's holders and
// are called from the thread of the running operation.
class GameActivityProvider {
public:
    virtual ~GameActivityProvider() = default;
    virtual core::CoreResult<bool> is_game_running() const = 0;
};

// The provider of an engine that knows of no game process: it always answers "not running".
std::shared_ptr<const GameActivityProvider> default_game_activity();

// The error of an operation refused because the game runs, carrying the caller's operation code.
core::LauncherError game_running_error(std::string_view operation);

// Asks the provider; its error is passed on unchanged, a running game is refused with the game-running
// error of `operation` ("download.preflight", "apply.preflight" or "repair.preflight").
core::CoreResult<void> game_activity_preflight(const GameActivityProvider& provider, std::string_view operation);

}  // namespace zorvek::update
