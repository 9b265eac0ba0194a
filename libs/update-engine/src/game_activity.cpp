/*
 * Provides the game-running check made before updating. The default provider always answers false,
 * so the preflight passes with it. game_activity_preflight asks a provider and passes any query
 * failure through unchanged. It turns a reported running game into an UpdatePlanning error that
 * names the caller's operation.
 */
#include "zorvek/update/game_activity.hpp"

namespace zorvek::update {

namespace {

class NoGameActivity final : public GameActivityProvider {
public:
    core::CoreResult<bool> is_game_running() const override { return false; }
};

}  // namespace

std::shared_ptr<const GameActivityProvider> default_game_activity() {
    return std::make_shared<const NoGameActivity>();
}

core::LauncherError game_running_error(std::string_view operation) {
    return core::new_launcher_error(core::ErrorKind::UpdatePlanning, "The game must be closed before updating.",
                                    "game activity provider reported a running game process", true, operation);
}

core::CoreResult<void> game_activity_preflight(const GameActivityProvider& provider, std::string_view operation) {
    auto running = provider.is_game_running();
    if (!running.ok()) {
        return std::move(running).failure();
    }
    if (running.value()) {
        return fail(game_running_error(operation));
    }
    return {};
}

}  // namespace zorvek::update
