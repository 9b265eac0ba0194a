// get_app_info: which launcher the page talks to. Needs neither the service nor the session.
#include "zorvek/shell/app_info.hpp"
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"

namespace zorvek::shell {

host::CommandResult get_app_info(CommandEnv&) {
    auto info = build_app_info(LauncherEnvironment::from_process(), BuildFacts::of_this_build());
    if (!info.ok()) {
        return std::move(info).failure();
    }
    return result_json(info.value());
}

}  // namespace zorvek::shell
