// The account session and backend commands. Every command builds a backend client of its own, in the
// mode the environment names at that moment, and drops it when it ends. The session lives only in the
// session slot; the page sees its status, never a token.
#include <optional>
#include <string>
#include <utility>

#include "zorvek/backend/backend_operations.hpp"
#include "zorvek/backend/backend_status.hpp"
#include "zorvek/backend/core_api_client.hpp"
#include "zorvek/shell/backend_access.hpp"
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"
#include "zorvek/shell/game_ticket_dto.hpp"
#include "zorvek/shell/session_access.hpp"
#include "zorvek/shell/session_renewal.hpp"

namespace zorvek::shell {

namespace {

using backend::AuthSessionStatus;
using backend::AuthTokenResponse;

AuthSessionStatus signed_out() { return AuthSessionStatus{}; }

// Keeps the new session in place of any earlier one (which the backend is not told about) and answers
// with its status.
host::CommandResult keep_session(LauncherAppState& state, AuthTokenResponse session) {
    const AuthSessionStatus status = backend::auth_session_status_from_token(session);
    auto stored = store_session(state.session_slot(), std::move(session));
    if (!stored.ok()) {
        return fail(std::move(stored).error());
    }
    return result_json(status);
}

using SignIn = core::CoreResult<AuthTokenResponse> (*)(const backend::CoreApiClient&, std::string_view,
                                                       std::string_view);

host::CommandResult sign_in(CommandEnv& env, SignIn request, const std::string& login_id, const std::string& password) {
    auto client = make_backend_client();
    if (!client.ok()) {
        return fail(std::move(client).error());
    }
    auto session = request(client.value(), login_id, password);
    if (!session.ok()) {
        return fail(backend_error_text(session.error()));
    }
    return keep_session(env.state, std::move(session).value());
}

}  // namespace

host::CommandResult get_auth_session(CommandEnv& env) {
    auto session = read_session(env.state.session_slot());
    if (!session.ok()) {
        return fail(std::move(session).error());
    }
    return result_json(session.value() ? backend::auth_session_status_from_token(*session.value()) : signed_out());
}

host::CommandResult login_account(CommandEnv& env, std::string login_id, std::string password) {
    return sign_in(env, backend::request_login, login_id, password);
}

host::CommandResult register_account(CommandEnv& env, std::string login_id, std::string password) {
    return sign_in(env, backend::request_registration, login_id, password);
}

// The session is given up only when the backend refused its refresh token (renew_session).
host::CommandResult refresh_auth_session(CommandEnv& env) {
    auto session = read_session(env.state.session_slot());
    if (!session.ok()) {
        return fail(std::move(session).error());
    }
    if (!session.value()) {
        return fail(std::string("Entre na conta local antes de renovar a sessão."));
    }
    const std::string refresh_token = session.value()->refresh_token;
    auto client = make_backend_client();
    if (!client.ok()) {
        return fail(std::move(client).error());
    }
    auto renewed = renew_session(env.state.session_slot(), client.value(), refresh_token);
    if (!renewed.ok()) {
        return fail(renewal_failure_text(renewed.error()));
    }
    return result_json(backend::auth_session_status_from_token(renewed.value()));
}

// The local session is always dropped: a player who signs out is signed out, whether or not the backend
// could be told. When it could not, the answer says so (the backend's sign-in then ends by itself when
// its refresh token expires).
host::CommandResult logout_account(CommandEnv& env) {
    auto session = read_session(env.state.session_slot());
    if (!session.ok()) {
        return fail(std::move(session).error());
    }
    std::optional<std::string> not_told;
    if (session.value()) {
        const std::string refresh_token = session.value()->refresh_token;
        auto client = make_backend_client();
        if (!client.ok()) {
            not_told = std::move(client).error();
        } else if (auto told = backend::request_logout(client.value(), refresh_token); !told.ok()) {
            not_told = backend_error_text(told.error());
        }
    }
    auto cleared = clear_session(env.state.session_slot());
    if (!cleared.ok()) {
        return fail(std::move(cleared).error());
    }
    if (not_told) {
        return fail(std::string(kSignedOutLocallyText) + *not_told);
    }
    return result_json(signed_out());
}

host::CommandResult create_game_ticket(CommandEnv& env, std::string server_id, std::string channel_id) {
    auto session = read_session(env.state.session_slot());
    if (!session.ok()) {
        return fail(std::move(session).error());
    }
    if (!session.value()) {
        return fail(std::string("Entre na conta local antes de preparar o jogo."));
    }
    auto client = make_backend_client();
    if (!client.ok()) {
        return fail(std::move(client).error());
    }
    auto ticket = backend::request_game_ticket(client.value(), *session.value(), server_id, channel_id);
    if (!ticket.ok()) {
        return fail(backend_error_text(ticket.error()));
    }
    return result_json(game_ticket_dto_from(ticket.value()));
}

host::CommandResult get_server_directory(CommandEnv&) {
    auto client = make_backend_client();
    if (!client.ok()) {
        return fail(std::move(client).error());
    }
    auto directory = backend::fetch_server_directory(client.value());
    if (!directory.ok()) {
        return fail(backend_error_text(directory.error()));
    }
    return result_json(directory.value());
}

host::CommandResult get_core_status(CommandEnv&) {
    auto client = make_backend_client();
    if (!client.ok()) {
        return fail(std::move(client).error());
    }
    return result_json(backend::fetch_core_status(client.value()));
}

}  // namespace zorvek::shell
