/*
 * Declares the native side's one error, the kinds it can have and the flat form it takes for the
 * front end, with the functions that build, redact and convert it. A failure is built as a
 * LauncherError, carried in CoreResult, and turned by to_error_dto into a LauncherErrorDto; the
 * kind alone gives its code, message and debug name through the three noexcept lookups.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::core {

// What failed; the order is fixed and is the order of the codes below.
enum class ErrorKind : std::uint8_t {
    Configuration,
    Database,
    Migration,
    Filesystem,
    ManifestValidation,
    SignatureValidation,
    HashMismatch,
    UpdateServerUnavailable,
    UpdatePlanning,
    Apply,
    Rollback,
    Repair,
    GameLaunchReservedForFuture,
    Internal,
};

// The one error of the native side. Every text is held already redacted.
struct LauncherError {
    // A default-made error is Internal and not retryable, with every text empty and no source
    // message or event id.
    ErrorKind kind = ErrorKind::Internal;
    std::string user_message;
    std::string diagnostic_message;
    // Absent until with_source_message sets it; the DTO has no member for it.
    std::optional<std::string> source_message;
    bool retryable = false;
    std::string operation;
    std::optional<std::string> event_id;

    friend bool operator==(const LauncherError&, const LauncherError&) = default;
};

// The error as it leaves the core for the front end.
struct LauncherErrorDto {
    std::string code;
    std::string message;
    std::string diagnostic_message;
    std::string operation;
    bool retryable = false;

    friend bool operator==(const LauncherErrorDto&, const LauncherErrorDto&) = default;
};

template <class T>
using CoreResult = zorvek::Result<T, LauncherError>;

LauncherError new_launcher_error(ErrorKind kind, std::string_view user_message, std::string_view diagnostic_message,
                                 bool retryable, std::string_view operation);
// Unlike new_launcher_error, takes the diagnostic by value as a std::string.
LauncherError new_launcher_error_with_detail(ErrorKind kind, std::string_view user_message,
                                             std::string diagnostic_message, bool retryable,
                                             std::string_view operation);
// Takes and returns the error by value, so it can be applied straight to the result of
// new_launcher_error.
LauncherError with_source_message(LauncherError error, std::string source_message);

std::string sanitize_message(std::string_view text);
std::string redact_secret_like_value(std::string_view word);

LauncherErrorDto to_error_dto(const LauncherError& error);
std::string_view error_kind_code(ErrorKind kind) noexcept;
std::string_view error_kind_message(ErrorKind kind) noexcept;
std::string_view error_kind_debug_name(ErrorKind kind) noexcept;
std::string launcher_error_debug_text(const LauncherError& error);

}  // namespace zorvek::core
