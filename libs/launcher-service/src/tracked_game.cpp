#include "zorvek/service/tracked_game.hpp"

namespace zorvek::service {

namespace {

class TrackedGameActivity final : public update::GameActivityProvider {
public:
    explicit TrackedGameActivity(std::shared_ptr<launch::TrackedGame> game) : game_(std::move(game)) {}
    core::CoreResult<bool> is_game_running() const override { return game_->is_running(); }

private:
    std::shared_ptr<launch::TrackedGame> game_;
};

}  // namespace

std::shared_ptr<const update::GameActivityProvider> tracked_game_activity(std::shared_ptr<launch::TrackedGame> game) {
    return std::make_shared<const TrackedGameActivity>(std::move(game));
}

}  // namespace zorvek::service
