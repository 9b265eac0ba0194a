// The game launch commands.
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"
#include "zorvek/shell/launch_options.hpp"

namespace zorvek::shell {

namespace {

// The launch's outcome for the page: "launcher://game-launch-started" and the result, followed by the
// request to end the launcher (status 0) when the launch says so; the host carries the request out once
// this command has answered. A failure is "launcher://operation-failed" and its core error text.
host::CommandResult publish_launch_result(host::AppHandle& app, core::CoreResult<launch::LaunchResultDto> outcome) {
    if (!outcome.ok()) {
        app.emit(kOperationFailedEvent, result_json(core::to_error_dto(outcome.error())));
        return fail(core_error_text(outcome.error()));
    }
    const std::string result = result_json(outcome.value());
    app.emit(kGameLaunchStartedEvent, result);
    if (outcome->should_close_launcher) {
        app.request_exit(0);
    }
    return result;
}

// Runs the service's launch with the environment's options, the launch context (if any) decided by
// the caller.
core::CoreResult<launch::LaunchResultDto> launch_with(LauncherAppState& state,
                                                      std::optional<launch::LaunchContext> context) {
    return state.with_service([&context](service::LauncherService& service) {
        launch::LaunchOptions options = load_launch_options(service.logs_directory());
        options.offline = !context.has_value();
        options.launch_context = std::move(context);
        options.remove_launch_context_after_start = true;
        return service.launch_game(std::move(options));
    });
}

}  // namespace

host::CommandResult launch_game(CommandEnv& env) {
    return publish_launch_result(env.app, launch_with(env.state, std::nullopt));
}

host::CommandResult launch_game_with_mode(CommandEnv& env, PlayModeRequest play_mode,
                                          std::optional<std::string> server_id, std::optional<std::string> channel_id) {
    if (play_mode == PlayModeRequest::OfflineReady) {
        return launch_game(env);
    }
    if (!server_id) {
        return fail(std::string("Selecione um servidor antes de jogar online."));
    }
    if (!channel_id) {
        return fail(std::string("Selecione um canal antes de jogar online."));
    }
    return command_not_built("launch_game_with_mode");
}

}  // namespace zorvek::shell
