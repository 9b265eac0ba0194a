/*
 * Turns a contract error into text. Each error code maps to its enumerator's name, and a formatted
 * error is that name, a colon and a space, then the error's own message.
 */
#include "zorvek/contract/contract_error.hpp"

namespace zorvek::contract {

// Each name is spelled exactly as its enumerator and returned as a view of a string literal, so
// the view stays valid for the whole run and needs no ownership by the caller.
std::string_view contract_error_code_name(ContractErrorCode code) noexcept {
    switch (code) {
        case ContractErrorCode::ConfigInvalid: return "ConfigInvalid";
        case ContractErrorCode::DatabaseOpenFailed: return "DatabaseOpenFailed";
        case ContractErrorCode::DatabaseMigrationFailed: return "DatabaseMigrationFailed";
        case ContractErrorCode::InvalidManifest: return "InvalidManifest";
        case ContractErrorCode::InvalidSignature: return "InvalidSignature";
        case ContractErrorCode::UnsupportedSchema: return "UnsupportedSchema";
        case ContractErrorCode::PathNotAllowed: return "PathNotAllowed";
        case ContractErrorCode::UpdateServerUnavailable: return "UpdateServerUnavailable";
        case ContractErrorCode::DownloadFailed: return "DownloadFailed";
        case ContractErrorCode::HashMismatch: return "HashMismatch";
        case ContractErrorCode::InsufficientDiskSpace: return "InsufficientDiskSpace";
        case ContractErrorCode::ApplyFailed: return "ApplyFailed";
        case ContractErrorCode::RollbackFailed: return "RollbackFailed";
        case ContractErrorCode::GameExecutableMissing: return "GameExecutableMissing";
        case ContractErrorCode::GameAlreadyRunning: return "GameAlreadyRunning";
        case ContractErrorCode::GameStartFailed: return "GameStartFailed";
    }
    return "Unknown";  // only for a number outside the enumeration
}

// For example, an error with code HashMismatch gives "HashMismatch: " followed by its message. An
// empty message still leaves the colon and space at the end.
std::string format_contract_error(const ContractError& error) {
    std::string text(contract_error_code_name(error.code));
    text += ": ";
    text += error.message;
    return text;
}

}  // namespace zorvek::contract
