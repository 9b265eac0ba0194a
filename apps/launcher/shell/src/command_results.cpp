/*
 * Turns each command's successful record into its JSON answer text. There is one result_json
 * overload per record type, and each pairs the record with its writer through compact_json.
 * Overload resolution chooses the writer from the record's static type, so any new answer type
 * needs an overload of its own here. path_result_json is the exception: it gives a filesystem path
 * as a bare string.
 */
#include "zorvek/shell/command_results.hpp"

#include "zorvek/core/error_json.hpp"
#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::shell {

std::string result_json(const update::LauncherStatusDto& status) {
    return compact_json(status, update::write_launcher_status);
}

std::string result_json(const update::UpdateCheckResultDto& result) {
    return compact_json(result, update::write_update_check_result);
}

std::string result_json(const core::LauncherErrorDto& error) {
    return compact_json(error, core::write_launcher_error_dto);
}

std::string result_json(const core::UpdateProgress& progress) {
    return compact_json(progress, core::serialize_update_progress);
}

// serialize_launcher_settings takes the record first and the writer second. The lambda swaps them
// into the (writer, record) order that this lambda's signature shows compact_json uses.
std::string result_json(const core::LauncherSettings& settings) {
    return compact_json(settings, [](json::Writer& writer, const core::LauncherSettings& record) {
        core::serialize_launcher_settings(record, writer);
    });
}

// Each history list goes through a lambda of the same (writer, record) shape, taking the whole
// vector and passing it to the list writer.
std::string result_json(const std::vector<update::UpdateHistoryDto>& history) {
    return compact_json(history, [](json::Writer& writer, const std::vector<update::UpdateHistoryDto>& entries) {
        update::write_update_history_list(writer, entries);
    });
}

std::string result_json(const std::vector<update::RepairHistoryDto>& history) {
    return compact_json(history, [](json::Writer& writer, const std::vector<update::RepairHistoryDto>& entries) {
        update::write_repair_history_list(writer, entries);
    });
}

std::string result_json(const std::vector<contract::LauncherNews>& news) {
    return compact_json(news, contract::serialize_launcher_news_list);
}

std::string result_json(const update::CacheCleanupResultDto& cleanup) {
    return compact_json(cleanup, update::write_cache_cleanup_result);
}

std::string result_json(const AppInfo& info) { return compact_json(info, write_app_info); }

std::string result_json(const launch::LaunchResultDto& launch) {
    return compact_json(launch, launch::write_launch_result_dto);
}

std::string result_json(const backend::AuthSessionStatus& session) {
    return compact_json(session, backend::serialize_auth_session_status);
}

std::string result_json(const backend::CoreStatus& status) { return compact_json(status, backend::serialize_core_status); }

std::string result_json(const backend::ServerDirectoryResponse& directory) {
    return compact_json(directory, backend::serialize_server_directory_response);
}

std::string result_json(const GameTicketDto& ticket) { return compact_json(ticket, write_game_ticket_dto); }

// A path answers as a single JSON string literal holding its display form, not as an object. It
// does not pass through compact_json.
std::string path_result_json(const std::filesystem::path& path) {
    std::string text;
    json::append_json_string(text, core::display_path(path));
    return text;
}

}  // namespace zorvek::shell
