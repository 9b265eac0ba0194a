#pragma once

// The JSON form of an error as it leaves the core for the front end.

#include "zorvek/core/error.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::core {

// Writes `dto` as one object with the members "code", "message", "diagnosticMessage", "operation"
// (strings) and "retryable" (a boolean), in that order.
void write_launcher_error_dto(json::Writer& writer, const LauncherErrorDto& dto);

}  // namespace zorvek::core
