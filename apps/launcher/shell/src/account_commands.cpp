// The account session and backend commands.
#include "zorvek/shell/command_bodies.hpp"

namespace zorvek::shell {

host::CommandResult get_auth_session(CommandEnv&) { return command_not_built("get_auth_session"); }

host::CommandResult login_account(CommandEnv&, std::string, std::string) { return command_not_built("login_account"); }

host::CommandResult register_account(CommandEnv&, std::string, std::string) {
    return command_not_built("register_account");
}

host::CommandResult refresh_auth_session(CommandEnv&) { return command_not_built("refresh_auth_session"); }

host::CommandResult logout_account(CommandEnv&) { return command_not_built("logout_account"); }

host::CommandResult create_game_ticket(CommandEnv&, std::string, std::string) {
    return command_not_built("create_game_ticket");
}

host::CommandResult get_server_directory(CommandEnv&) { return command_not_built("get_server_directory"); }

host::CommandResult get_core_status(CommandEnv&) { return command_not_built("get_core_status"); }

}  // namespace zorvek::shell
