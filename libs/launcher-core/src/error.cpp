/*
 * Builds and prints the launcher's error records. Each ErrorKind maps to a row of a fixed table
 * giving its external code, debug name and user-facing message. new_launcher_error and
 * with_source_message pass every text they store through sanitize_message, which replaces any word
 * containing a secret-like marker with [REDACTED]. to_error_dto exports the kind's code and table
 * message with the diagnostic fields, and launcher_error_debug_text renders every field in a
 * struct-like debug layout with escaped, quoted strings.
 */
#include "zorvek/core/error.hpp"

#include <array>

#include "zorvek/common/text.hpp"

namespace zorvek::core {

namespace {

struct KindInfo {
    std::string_view code;
    std::string_view debug_name;
    std::string_view message;
};

// Row order follows the numeric values of ErrorKind, since info indexes the table by the
// enumerator's value without a bounds check.
constexpr std::array<KindInfo, 14> kKinds{{
    {"CONFIGURATION", "Configuration", "Configuracao invalida."},
    {"DATABASE", "Database", "Falha no banco de dados local."},
    {"MIGRATION", "Migration", "Falha no banco de dados local."},
    {"FILESYSTEM", "Filesystem", "Falha ao acessar arquivos locais."},
    {"MANIFEST_VALIDATION", "ManifestValidation", "Manifesto de atualizacao invalido."},
    {"SIGNATURE_VALIDATION", "SignatureValidation", "Assinatura da atualizacao invalida."},
    {"HASH_MISMATCH", "HashMismatch", "Falha na verificacao de integridade."},
    {"UPDATE_SERVER_UNAVAILABLE", "NetworkReservedForFuture", "Servidor local de atualizacao indisponivel."},
    {"UPDATE_PLANNING", "UpdatePlanning", "Nao foi possivel preparar a atualizacao."},
    {"APPLY", "Apply", "Nao foi possivel aplicar a atualizacao."},
    {"ROLLBACK", "Rollback", "Nao foi possivel restaurar a versao anterior."},
    {"REPAIR", "Repair", "Nao foi possivel reparar a instalacao."},
    {"GAME_LAUNCH_RESERVED_FOR_FUTURE", "GameLaunchReservedForFuture", "Nao foi possivel abrir o jogo."},
    {"INTERNAL", "Internal", "Falha interna do launcher."},
}};

const KindInfo& info(ErrorKind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)]; }

// Markers of words that may name or hold a secret; matched in the ASCII-lower-cased word.
constexpr std::array<std::string_view, 7> kRedactionMarkers{
    "password", "token", "secret", "private_key", "signing_private", "-----begin", ".env",
};

void append_debug_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u{";
                    out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
                    out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
                    out.push_back('}');
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// Renders an optional as None or as Some followed by the quoted text in parentheses.
void append_debug_optional(std::string& out, const std::optional<std::string>& text) {
    if (!text) {
        out += "None";
        return;
    }
    out += "Some(";
    append_debug_quoted(out, *text);
    out += ")";
}

}  // namespace

std::string redact_secret_like_value(std::string_view word) {
    // Matching is by substring, so "MyPassword=abc" lowers to text containing "password" and the
    // whole word becomes [REDACTED].
    const std::string lowered = ascii_lowercase(word);
    for (const std::string_view marker : kRedactionMarkers) {
        if (lowered.find(marker) != std::string::npos) {
            return "[REDACTED]";
        }
    }
    return std::string(word);
}

std::string sanitize_message(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The words from the split are rejoined with a single space between each pair.
    for (const std::string_view word : split_unicode_white_space(text)) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += redact_secret_like_value(word);
    }
    return out;
}

LauncherError new_launcher_error(ErrorKind kind, std::string_view user_message, std::string_view diagnostic_message,
                                 bool retryable, std::string_view operation) {
    LauncherError error;
    error.kind = kind;
    // The user, diagnostic and operation texts are all sanitized; source_message and event_id are
    // not set here.
    error.user_message = sanitize_message(user_message);
    error.diagnostic_message = sanitize_message(diagnostic_message);
    error.retryable = retryable;
    error.operation = sanitize_message(operation);
    return error;
}

LauncherError new_launcher_error_with_detail(ErrorKind kind, std::string_view user_message,
                                             std::string diagnostic_message, bool retryable,
                                             std::string_view operation) {
    // Gives the same result as new_launcher_error; the owned diagnostic is only viewed for the
    // call.
    return new_launcher_error(kind, user_message, diagnostic_message, retryable, operation);
}

LauncherError with_source_message(LauncherError error, std::string source_message) {
    // The source text is sanitized too, and it replaces any earlier source message.
    error.source_message = sanitize_message(source_message);
    return error;
}

LauncherErrorDto to_error_dto(const LauncherError& error) {
    // The DTO carries the kind's table message, not the stored user_message, and leaves out
    // source_message and event_id.
    return LauncherErrorDto{
        std::string(error_kind_code(error.kind)), std::string(error_kind_message(error.kind)),
        error.diagnostic_message, error.operation, error.retryable,
    };
}

std::string_view error_kind_code(ErrorKind kind) noexcept { return info(kind).code; }
std::string_view error_kind_message(ErrorKind kind) noexcept { return info(kind).message; }
std::string_view error_kind_debug_name(ErrorKind kind) noexcept { return info(kind).debug_name; }

std::string launcher_error_debug_text(const LauncherError& error) {
    // Produces text such as LauncherError { kind: Internal, user_message: "...", ...,
    // source_message: None, retryable: false, operation: "...", event_id: None }.
    std::string out = "LauncherError { kind: ";
    out += error_kind_debug_name(error.kind);
    out += ", user_message: ";
    append_debug_quoted(out, error.user_message);
    out += ", diagnostic_message: ";
    append_debug_quoted(out, error.diagnostic_message);
    out += ", source_message: ";
    append_debug_optional(out, error.source_message);
    out += ", retryable: ";
    out += error.retryable ? "true" : "false";
    out += ", operation: ";
    append_debug_quoted(out, error.operation);
    out += ", event_id: ";
    append_debug_optional(out, error.event_id);
    out += " }";
    return out;
}

}  // namespace zorvek::core
