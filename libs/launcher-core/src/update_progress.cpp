/*
 * Writes an UpdateProgress as a single JSON object through the given writer, one key per field in
 * a fixed order. The current file and the remaining-time estimate are written as JSON null when
 * they hold no value, and the launcher state is written as the string from launcher_state_name
 * rather than as a number.
 */
#include "zorvek/core/update_progress.hpp"

namespace zorvek::core {

void serialize_update_progress(json::Writer& writer, const UpdateProgress& progress) {
    writer.begin_object();
    writer.key("overall_bytes_downloaded");
    writer.u64(progress.overall_bytes_downloaded);
    writer.key("total_bytes");
    writer.u64(progress.total_bytes);
    writer.key("current_file");
    writer.string_or_null(progress.current_file);
    writer.key("files_completed");
    writer.u64(progress.files_completed);
    writer.key("total_files");
    writer.u64(progress.total_files);
    writer.key("bytes_per_second");
    writer.u64(progress.bytes_per_second);
    writer.key("estimated_remaining_seconds");
    if (progress.estimated_remaining_seconds) {
        writer.u64(*progress.estimated_remaining_seconds);
    } else {
        writer.null();
    }
    writer.key("current_launcher_state");
    writer.string(launcher_state_name(progress.current_launcher_state));
    writer.end_object();
}

}  // namespace zorvek::core
