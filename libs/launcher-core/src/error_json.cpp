/*
 * Writes a launcher error as one JSON object of five keys through the caller's writer: four
 * strings and the boolean retryable flag.
 */
#include "zorvek/core/error_json.hpp"

namespace zorvek::core {

void write_launcher_error_dto(json::Writer& writer, const LauncherErrorDto& dto) {
    writer.begin_object();
    // Output keys are fixed literals in camelCase, so renaming a field leaves the JSON unchanged.
    writer.key("code");
    writer.string(dto.code);
    writer.key("message");
    writer.string(dto.message);
    writer.key("diagnosticMessage");
    writer.string(dto.diagnostic_message);
    writer.key("operation");
    writer.string(dto.operation);
    writer.key("retryable");
    writer.boolean(dto.retryable);
    writer.end_object();
}

}  // namespace zorvek::core
