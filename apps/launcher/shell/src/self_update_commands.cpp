// The launcher's own update: checking the release feed and installing a newer launcher.
#include "zorvek/shell/command_bodies.hpp"

namespace zorvek::shell {

host::CommandResult check_launcher_update(CommandEnv&) { return command_not_built("check_launcher_update"); }

host::CommandResult install_launcher_update(CommandEnv&) { return command_not_built("install_launcher_update"); }

}  // namespace zorvek::shell
