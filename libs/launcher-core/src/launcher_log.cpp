/*
 * Builds structured log events and appends each as one JSON line to launcher.log in the logs
 * directory, keeping one rotated copy. A caller makes an event with new_log_event, optionally adds
 * an operation id, error code and update version through the with_ helpers, then append_log_event
 * rotates if needed, renders the line and writes it. Caller-given text is sanitized before it is
 * stored; read_log_file returns a sanitized tail of the current log.
 */
#include "zorvek/core/launcher_log.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvek/common/file_read.hpp"
#include "zorvek/common/posix_file.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilesystemMessage = "Local filesystem operation failed.";
constexpr std::size_t kLineBufferSize = 128;

// The user-facing message is fixed; the step and path go into the detail and the OS text into the
// source message.
LauncherError log_error(std::string_view what, const fs::path& path, std::string source, std::string_view operation) {
    return with_source_message(new_launcher_error_with_detail(ErrorKind::Filesystem, kFilesystemMessage,
                                                              std::string(what) + display_path(path), false, operation),
                               std::move(source));
}

// An absent value stays absent and is written as null; a present one is sanitized like the
// required fields.
std::optional<std::string> redacted(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    return sanitize_message(*text);
}

}  // namespace

std::string_view log_severity_name(LogSeverity severity) noexcept {
    switch (severity) {
        case LogSeverity::Info: return "info";
        case LogSeverity::Warning: return "warning";
        case LogSeverity::Error: return "error";
    }
    // Reached only for a value outside the three named ones, such as one cast from an integer.
    return "error";
}

LogEvent new_log_event(LogSeverity severity, std::string_view operation, std::string_view message) {
    LogEvent event;
    event.timestamp_utc = contract::now_utc_rfc3339();
    event.severity = severity;
    event.operation = sanitize_message(operation);
    event.message = sanitize_message(message);
    return event;
}

LogEvent with_operation_id(LogEvent event, std::optional<std::string_view> operation_id) {
    event.operation_id = redacted(operation_id);
    return event;
}

LogEvent with_error_code(LogEvent event, std::optional<std::string_view> error_code) {
    event.error_code = redacted(error_code);
    return event;
}

LogEvent with_update_version(LogEvent event, std::optional<std::string_view> update_version) {
    event.update_version = redacted(update_version);
    return event;
}

std::string log_event_line(const LogEvent& event) {
    std::string line;
    line.reserve(kLineBufferSize);
    json::Writer writer(line, json::Layout::Compact);
    // Keys come in a fixed order and the three optional fields are written as null rather than
    // left out, so each line has the same seven keys.
    writer.begin_object();
    writer.key("timestamp_utc");
    writer.string(event.timestamp_utc);
    writer.key("severity");
    writer.string(log_severity_name(event.severity));
    writer.key("operation");
    writer.string(event.operation);
    writer.key("operation_id");
    writer.string_or_null(event.operation_id);
    writer.key("error_code");
    writer.string_or_null(event.error_code);
    writer.key("update_version");
    writer.string_or_null(event.update_version);
    writer.key("message");
    writer.string(event.message);
    writer.end_object();
    line.push_back('\n');
    return line;
}

CoreResult<void> append_log_event(const RuntimePaths& paths, const LogEvent& event) {
    const std::error_code ec = make_directories(paths.logs_dir);
    if (ec) {
        return fail(log_error("failed to create logs directory ", paths.logs_dir, ec.message(), "logging.create"));
    }

    const fs::path log_path = paths.logs_dir / "launcher.log";
    struct stat info {};
    if (::stat(log_path.c_str(), &info) == 0) {
        // Rotation is checked before writing, so the file can pass kLogRotateBytes by one line.
        // The old launcher.log.1 is deleted, then the current log renamed onto it, so only one
        // older file is kept.
        if (static_cast<std::uint64_t>(info.st_size) >= kLogRotateBytes) {
            const fs::path rotated = paths.logs_dir / "launcher.log.1";
            // A missing rotated file is normal; any other unlink error stops the append.
            if (::unlink(rotated.c_str()) != 0 && errno != ENOENT) {
                return fail(log_error("failed to remove rotated log ", rotated, posix::errno_text(errno),
                                      "logging.rotate"));
            }
            if (::rename(log_path.c_str(), rotated.c_str()) != 0) {
                return fail(log_error("failed to rotate log file ", log_path, posix::errno_text(errno),
                                      "logging.rotate"));
            }
        }
    } else if (errno != ENOENT) {
        // stat failing with ENOENT just means no log yet; any other error stops before writing.
        return fail(log_error("failed to inspect log file ", log_path, posix::errno_text(errno), "logging.rotate"));
    }

    // The whole line is made before the file is opened, so a failure never leaves part of a line.
    const std::string line = log_event_line(event);

    // O_NOFOLLOW: a link planted at the log's name (to another file, or dangling) is refused rather than
    // appended through.
    posix::UniqueFd fd =
        posix::open_retrying(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (!fd.valid()) {
        return fail(log_error("failed to open log file ", log_path, posix::errno_text(errno), "logging.open"));
    }
    // Interrupted writes are retried and partial ones continued; a write that takes no bytes fails
    // with its own text.
    const auto written = posix::write_all(fd.get(), line);
    if (!written.ok()) {
        return fail(log_error("failed to write log file ", log_path, written.text(), "logging.write"));
    }
    // A failing close is also reported as a write failure.
    if (const int close_error = fd.close(); close_error != 0) {
        return fail(log_error("failed to write log file ", log_path, posix::errno_text(close_error), "logging.write"));
    }
    return {};
}

CoreResult<std::string> read_log_file(const RuntimePaths& paths) {
    const fs::path log_path = paths.logs_dir / "launcher.log";
    auto content = read_whole_file(log_path);
    if (!content.ok()) {
        // No log yet: also when a file stands where the logs folder belongs.
        if (content.error().error_number == ENOENT || content.error().error_number == ENOTDIR) {
            return std::string();
        }
        return fail(log_error("failed to read log file ", log_path, std::move(content).error().message, "logging.read"));
    }
    const std::string& bytes = content.value();

    // The cut is by bytes, e.g. a 25-byte file with a 10-byte limit keeps bytes 15 to 24, so the
    // tail can start mid-character or mid-line before utf8_lossy and sanitize_message run.
    const std::string_view tail = bytes.size() > kLogTailBytes
                                      ? std::string_view(bytes).substr(bytes.size() - kLogTailBytes)
                                      : std::string_view(bytes);
    return sanitize_message(utf8_lossy(tail));
}

}  // namespace zorvek::core
