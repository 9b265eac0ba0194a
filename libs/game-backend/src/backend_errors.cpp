/*
 * Builds the launcher errors the backend client returns and reads a backend error answer into a
 * code and a message. An error body is parsed as a JSON object whose string members "code",
 * "title" and "detail" fill a BackendErrorBody over fixed defaults. backend_status_error then
 * picks the user message from the code's table row and writes the diagnostic as "HTTP {status}:
 * {message} ({code})". backend_answered_unauthorized tests that same prefix, so the two must
 * change together. The other builders pair a fixed user message with a diagnostic and an
 * operation, some also keeping a source text.
 */
#include "zorvek/backend/backend_errors.hpp"

#include <utility>

#include "zorvek/json/reader.hpp"

namespace zorvek::backend {

namespace {

using core::ErrorKind;

// These defaults stay when the body is absent, is not a JSON object, or has no string member under
// the matching key.
constexpr std::string_view kDefaultCode = "backend_error";
constexpr std::string_view kDefaultMessage = "Local backend returned an error.";

// How the diagnostic of an error answer starts: "HTTP {status}: ".
std::string status_diagnostic_prefix(long status) { return "HTTP " + std::to_string(status) + ": "; }

// The members "code", "title" and "detail" of an object when they are strings; as in a map, the last of
// a repeated key counts.
struct ErrorMembers {
    std::optional<std::string> code;
    std::optional<std::string> title;
    std::optional<std::string> detail;
};

// Returns nothing when the text is not JSON or its top value is not an object; an object without
// any of the three keys gives all three empty.
std::optional<ErrorMembers> error_members(std::string_view body) {
    auto value = json::parse_document(body);
    if (!value.ok() || value.value().kind != json::Kind::Object) {
        return std::nullopt;
    }
    ErrorMembers members;
    for (const auto& member : value.value().members) {
        // A member with a non-string value clears its slot, so {"code":"x","code":1} leaves code
        // empty; keys are matched exactly, case included.
        std::optional<std::string>* slot = member.key == "code"    ? &members.code
                                           : member.key == "title" ? &members.title
                                           : member.key == "detail" ? &members.detail
                                                                    : nullptr;
        if (slot != nullptr) {
            *slot = member.value.kind == json::Kind::String ? std::optional<std::string>(member.value.text)
                                                            : std::nullopt;
        }
    }
    return members;
}

}  // namespace

// Passes false in the place where backend_status_error passes its retryable flag.
core::LauncherError local_configuration_error(std::string_view diagnostic, std::string_view operation) {
    return core::new_launcher_error(ErrorKind::Configuration, kLocalConfigurationInvalid, diagnostic, false, operation);
}

core::LauncherError client_build_error(std::string source_text) {
    return core::with_source_message(
        core::new_launcher_error(ErrorKind::UpdateServerUnavailable,
                                 "Nao foi possivel criar o cliente do backend local.",
                                 "failed to build local backend HTTP client", true, kOperationClient),
        std::move(source_text));
}

core::LauncherError request_not_prepared_error(std::string_view operation) {
    return core::new_launcher_error(ErrorKind::UpdateServerUnavailable,
                                    "Nao foi possivel preparar a requisicao ao backend local.",
                                    "request builder could not be cloned for retry", true, operation);
}

// Also used for a reply whose body could not be read, with the transport's body error as the
// source text.
core::LauncherError backend_transport_error(std::string_view operation, std::string source_text) {
    return core::with_source_message(
        core::new_launcher_error(ErrorKind::UpdateServerUnavailable, kBackendUnavailable,
                                 "core backend HTTP request failed", true, operation),
        std::move(source_text));
}

core::LauncherError invalid_reply_error(std::string_view operation, std::string source_text) {
    return core::with_source_message(
        core::new_launcher_error(ErrorKind::ManifestValidation, "Resposta invalida do backend local.",
                                 "backend response JSON could not be parsed", false, operation),
        std::move(source_text));
}

core::LauncherError request_body_error(std::string source_text) {
    return core::with_source_message(
        core::new_launcher_error(ErrorKind::ManifestValidation, "Requisicao local invalida.",
                                 "backend request JSON could not be serialized", false, kOperationPost),
        std::move(source_text));
}

// Code and message are replaced separately, and title wins over detail: {"title":7,"detail":"d"}
// keeps the default code and takes "d" as the message, because the non-string title was cleared.
BackendErrorBody read_backend_error_body(std::optional<std::string_view> body) {
    BackendErrorBody result{std::string(kDefaultCode), std::string(kDefaultMessage)};
    if (!body) {
        return result;
    }
    const auto members = error_members(*body);
    if (!members) {
        return result;
    }
    if (members->code) {
        result.code = *members->code;
    }
    if (members->title) {
        result.message = *members->title;
    } else if (members->detail) {
        result.message = *members->detail;
    }
    return result;
}

// Exact, case-sensitive match over the table; any other code, the default "backend_error"
// included, gets the generic message.
std::string_view backend_code_user_message(std::string_view code) {
    struct Row {
        std::string_view code;
        std::string_view message;
    };
    static constexpr Row kRows[] = {
        {"rate_limited", "Muitas tentativas. Aguarde um momento."},
        {"validation_error", "Dados inválidos. Confira o login e a senha."},
        {"account_disabled", "Esta conta está desativada."},
        {"invalid_credentials", "Login ou senha inválidos."},
        {"login_id_unavailable", "Este login já está em uso."},
        {"registration_disabled", "Cadastro local está desativado no backend."},
        {"refresh_token_reused", "Sessão expirada. Entre novamente."},
        {"invalid_refresh_token", "Sessão expirada. Entre novamente."},
    };
    for (const Row& row : kRows) {
        if (row.code == code) {
            return row.message;
        }
    }
    return "API do jogo retornou um erro.";
}

core::LauncherError backend_status_error(long status, const BackendErrorBody& body, std::string_view operation) {
    // Status 429 and every 5xx are retryable. A 503 with code "rate_limited" and title "busy"
    // gives the rate-limit user message, the diagnostic "HTTP 503: busy (rate_limited)" and
    // retryable true.
    const bool retryable = status == 429 || (status >= 500 && status <= 599);
    return core::new_launcher_error_with_detail(
        ErrorKind::UpdateServerUnavailable, backend_code_user_message(body.code),
        status_diagnostic_prefix(status) + body.message + " (" + body.code + ")", retryable, operation);
}

// Depends on the prefix backend_status_error writes; the ": " keeps a status such as 4010 from
// matching 401.
bool backend_answered_unauthorized(const core::LauncherError& error) {
    return error.kind == ErrorKind::UpdateServerUnavailable &&
           error.diagnostic_message.starts_with(status_diagnostic_prefix(401));
}

}  // namespace zorvek::backend
