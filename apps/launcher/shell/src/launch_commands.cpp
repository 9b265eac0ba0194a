// The game launch commands.
#include "zorvek/shell/command_bodies.hpp"

namespace zorvek::shell {

host::CommandResult launch_game(CommandEnv&) { return command_not_built("launch_game"); }

host::CommandResult launch_game_with_mode(CommandEnv&, PlayModeRequest, std::optional<std::string>,
                                          std::optional<std::string>) {
    return command_not_built("launch_game_with_mode");
}

}  // namespace zorvek::shell
