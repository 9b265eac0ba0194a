#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::contract {

// The shared vocabulary of the release contract; the debug name is the only written form.
enum class ContractErrorCode : std::uint8_t {
    ConfigInvalid,
    DatabaseOpenFailed,
    DatabaseMigrationFailed,
    InvalidManifest,
    InvalidSignature,
    UnsupportedSchema,
    PathNotAllowed,
    UpdateServerUnavailable,
    DownloadFailed,
    HashMismatch,
    InsufficientDiskSpace,
    ApplyFailed,
    RollbackFailed,
    GameExecutableMissing,
    GameAlreadyRunning,
    GameStartFailed,
};

struct ContractError {
    ContractErrorCode code = ContractErrorCode::InvalidManifest;
    std::string message;

    friend bool operator==(const ContractError&, const ContractError&) = default;
};

template <class T>
using ContractResult = zorvek::Result<T, ContractError>;

std::string_view contract_error_code_name(ContractErrorCode code) noexcept;

// The code's debug name, a colon and a blank, then the message.
std::string format_contract_error(const ContractError& error);

}  // namespace zorvek::contract
