// The game launch commands.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "zorvek/backend/backend_errors.hpp"
#include "zorvek/backend/backend_operations.hpp"
#include "zorvek/launch/ticket_launch_context.hpp"
#include "zorvek/shell/backend_access.hpp"
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"
#include "zorvek/shell/launch_options.hpp"
#include "zorvek/shell/session_access.hpp"
#include "zorvek/shell/session_renewal.hpp"

namespace zorvek::shell {

namespace {

// A failed launch for the page: "launcher://operation-failed" with its record and the text of that same
// record: the core's record, or the one with the backend's own words for a failure of the backend client.
host::CommandResult publish_launch_failure(host::AppHandle& app, const core::LauncherErrorDto& record) {
    app.emit(kOperationFailedEvent, result_json(record));
    return fail(failure_text(record));
}

// The launch's outcome for the page: "launcher://game-launch-started" and the result, followed by the
// request to end the launcher (status 0) when the launch says so; the host carries the request out once
// this command has answered. A failure is published with the core's record.
host::CommandResult publish_launch_result(host::AppHandle& app, core::CoreResult<launch::LaunchResultDto> outcome) {
    if (!outcome.ok()) {
        return publish_launch_failure(app, failure_record(outcome.error()));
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

// The failure of an online launch that finds the session lock poisoned, when reading the session as when
// keeping or dropping a renewed one.
core::LauncherError poisoned_session_error() {
    return core::new_launcher_error(core::ErrorKind::Internal, "Nao foi possivel acessar a sessao local.",
                                    "auth session mutex was poisoned", true, "core.auth.session");
}

// A copy of the signed-in session, taken under the session lock alone.
core::CoreResult<backend::AuthTokenResponse> signed_in_session(LauncherAppState& state) {
    auto session = read_session(state.session_slot());
    if (!session.ok()) {
        return fail(poisoned_session_error());
    }
    if (!session.value()) {
        return fail(core::new_launcher_error(core::ErrorKind::UpdateServerUnavailable,
                                             "Entre na conta antes de jogar online.",
                                             "online play requested without authenticated session", true,
                                             "core.auth.session"));
    }
    return std::move(*session.value());
}

// A fresh ticket for the server and channel, or the record of the failure for the page. When the backend
// no longer takes the session's access token (it answers 401), the session is renewed with its refresh
// token as refresh_auth_session renews it, and the ticket is asked for once more with the renewed
// session, which then replaces `session`; a second refusal is the launch's failure. No lock is held
// while the backend is asked.
zorvek::Result<backend::GameTicketCreateResponse, core::LauncherErrorDto> game_ticket(
    LauncherAppState& state, backend::AuthTokenResponse& session, const std::string& server_id,
    const std::string& channel_id) {
    auto client = backend::new_core_api_client(backend_production_mode());
    if (!client.ok()) {
        return fail(backend_error_record(client.error()));
    }
    auto ticket = backend::request_game_ticket(client.value(), session, server_id, channel_id);
    if (!ticket.ok() && backend::backend_answered_unauthorized(ticket.error())) {
        auto renewed = renew_session(state.session_slot(), client.value(), session.refresh_token);
        if (!renewed.ok()) {
            const auto* backend_failure = std::get_if<core::LauncherError>(&renewed.error());
            return fail(backend_failure ? backend_error_record(*backend_failure)
                                        : failure_record(poisoned_session_error()));
        }
        session = std::move(renewed).value();
        ticket = backend::request_game_ticket(client.value(), session, server_id, channel_id);
    }
    if (!ticket.ok()) {
        return fail(backend_error_record(ticket.error()));
    }
    return std::move(ticket).value();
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
    auto ticket = game_ticket(env.state, session.value(), *server_id, *channel_id);
    if (!ticket.ok()) {
        return publish_launch_failure(env.app, ticket.error());
    }
    auto context = launch::launch_context_from_ticket(ticket.value(), session.value().account.login_id);
    if (!context.ok()) {
        return publish_launch_result(env.app, std::move(context).failure());
    }
    return publish_launch_result(env.app, launch_with(env.state, std::move(context).value()));
}

}  // namespace zorvek::shell
