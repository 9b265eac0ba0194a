#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::core {

// The log file grows to this size before it moves to `launcher.log.1`.
inline constexpr std::uint64_t kLogRotateBytes = 524288;
// How much of the end of the log read_log_file returns.
inline constexpr std::size_t kLogTailBytes = 131072;

enum class LogSeverity : std::uint8_t { Info, Warning, Error };

// "info", "warning" or "error".
std::string_view log_severity_name(LogSeverity severity) noexcept;

// One line of the log. Every text is held redacted, so none holds a line break.
struct LogEvent {
    std::string timestamp_utc;
    LogSeverity severity = LogSeverity::Info;
    std::string operation;
    std::optional<std::string> operation_id;
    std::optional<std::string> error_code;
    std::optional<std::string> update_version;
    std::string message;

    friend bool operator==(const LogEvent&, const LogEvent&) = default;
};

// An event stamped with the current UTC time, its operation and message redacted, no optional field set.
LogEvent new_log_event(LogSeverity severity, std::string_view operation, std::string_view message);

// The event with one optional field set to the redacted text, or emptied when no text is given.
LogEvent with_operation_id(LogEvent event, std::optional<std::string_view> operation_id);
LogEvent with_error_code(LogEvent event, std::optional<std::string_view> error_code);
LogEvent with_update_version(LogEvent event, std::optional<std::string_view> update_version);

// The event's line: one compact JSON object with its seven keys in order, and a line feed.
std::string log_event_line(const LogEvent& event);

// Appends the event's line to `launcher.log` in the logs folder, first moving a log of kLogRotateBytes or
// more to `launcher.log.1` (replacing that one).
CoreResult<void> append_log_event(const RuntimePaths& paths, const LogEvent& event);

// The last kLogTailBytes of `launcher.log` as redacted text (lines joined by single blanks); invalid or
// cut UTF-8 becomes U+FFFD. An empty text when there is no log.
CoreResult<std::string> read_log_file(const RuntimePaths& paths);

}  // namespace zorvek::core
