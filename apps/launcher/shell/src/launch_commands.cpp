// The game launch commands.
#include <string>
#include <utility>

#include "zorvek/backend/backend_operations.hpp"
#include "zorvek/launch/ticket_launch_context.hpp"
#include "zorvek/shell/backend_access.hpp"
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"
#include "zorvek/shell/launch_options.hpp"
#include "zorvek/shell/session_access.hpp"

namespace zorvek::shell {

namespace {

using ErrorRecord = core::LauncherErrorDto (*)(const core::LauncherError&);

// The launch's outcome for the page: "launcher://game-launch-started" and the result, followed by the
// request to end the launcher (status 0) when the launch says so; the host carries the request out once
// this command has answered. A failure is "launcher://operation-failed" with its record and the text of
// that same record: the core's record, or the one with the backend's own words for a failure of the
// backend client.
host::CommandResult publish_launch_result(host::AppHandle& app, core::CoreResult<launch::LaunchResultDto> outcome,
                                          ErrorRecord record_of = failure_record) {
    if (!outcome.ok()) {
        const core::LauncherErrorDto record = record_of(outcome.error());
        app.emit(kOperationFailedEvent, result_json(record));
        return fail(failure_text(record));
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

// A copy of the signed-in session, taken under the session lock alone.
core::CoreResult<backend::AuthTokenResponse> signed_in_session(LauncherAppState& state) {
    auto session = read_session(state.session_slot());
    if (!session.ok()) {
        return fail(core::new_launcher_error(core::ErrorKind::Internal, "Nao foi possivel acessar a sessao local.",
                                             "auth session mutex was poisoned", true, "core.auth.session"));
    }
    if (!session.value()) {
        return fail(core::new_launcher_error(core::ErrorKind::UpdateServerUnavailable,
                                             "Entre na conta antes de jogar online.",
                                             "online play requested without authenticated session", true,
                                             "core.auth.session"));
    }
    return std::move(*session.value());
}

// A fresh ticket for the server and channel; no lock is held while the backend is asked.
core::CoreResult<backend::GameTicketCreateResponse> game_ticket(const backend::AuthTokenResponse& session,
                                                                const std::string& server_id,
                                                                const std::string& channel_id) {
    auto client = backend::new_core_api_client(backend_production_mode());
    if (!client.ok()) {
        return std::move(client).failure();
    }
    return backend::request_game_ticket(client.value(), session, server_id, channel_id);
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
    auto session = signed_in_session(env.state);
    if (!session.ok()) {
        return publish_launch_result(env.app, std::move(session).failure());
    }
    auto ticket = game_ticket(session.value(), *server_id, *channel_id);
    if (!ticket.ok()) {
        return publish_launch_result(env.app, std::move(ticket).failure(), backend_error_record);
    }
    auto context = launch::launch_context_from_ticket(ticket.value(), session.value().account.login_id);
    if (!context.ok()) {
        return publish_launch_result(env.app, std::move(context).failure());
    }
    return publish_launch_result(env.app, launch_with(env.state, std::move(context).value()));
}

}  // namespace zorvek::shell
