/*
 * Writes an update check result as a JSON object holding the serialized plan under "plan" and the
 * launcher status under "status".
 */
#include "zorvek/update/update_check_result.hpp"

namespace zorvek::update {

void write_update_check_result(json::Writer& writer, const UpdateCheckResultDto& result) {
    writer.begin_object();
    writer.key("plan");
    contract::serialize_update_plan(writer, *result.plan);
    writer.key("status");
    write_launcher_status(writer, result.status);
    writer.end_object();
}

}  // namespace zorvek::update
