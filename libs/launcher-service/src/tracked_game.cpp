/*
 * Adapts a shared tracked game and the runtime paths into a read-only game-activity provider. A
 * game counts as running if the tracked process says so. Only when it reports not running is the
 * recorded game process under the runtime paths consulted.
 */
#include "zorvek/service/tracked_game.hpp"

#include "zorvek/launch/game_process_record.hpp"

namespace zorvek::service {

namespace {

class TrackedGameActivity final : public update::GameActivityProvider {
public:
    TrackedGameActivity(std::shared_ptr<launch::TrackedGame> game, core::RuntimePaths paths)
        : game_(std::move(game)), paths_(std::move(paths)) {}

    core::CoreResult<bool> is_game_running() const override {
        auto tracked = game_->is_running();
        // An error or a running process is returned as is; the record is read only after a clean
        // "not running".
        if (!tracked.ok() || tracked.value()) {
            return tracked;
        }
        return launch::recorded_game_is_running(paths_);
    }

private:
    std::shared_ptr<launch::TrackedGame> game_;
    core::RuntimePaths paths_;
};

}  // namespace

std::shared_ptr<const update::GameActivityProvider> tracked_game_activity(std::shared_ptr<launch::TrackedGame> game,
                                                                          core::RuntimePaths paths) {
    return std::make_shared<const TrackedGameActivity>(std::move(game), std::move(paths));
}

}  // namespace zorvek::service
