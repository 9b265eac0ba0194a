#pragma once

// The JSON text of every command result and event payload the shell sends to the page: compact UTF-8
// with no white space, every key of a record always written in the record's order, absent values as
// null, non-ASCII letters unescaped. A text serves as a command result and as an event payload alike.
// The records' writers live with the records; this is where the shell turns each into its text.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/backend/backend_status.hpp"
#include "zorvek/backend/records.hpp"
#include "zorvek/contract/launcher_news.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/update_progress.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/launch/game_launch.hpp"
#include "zorvek/selfupdate/self_update_status.hpp"
#include "zorvek/shell/app_info.hpp"
#include "zorvek/shell/game_ticket_dto.hpp"
#include "zorvek/update/clear_cache.hpp"
#include "zorvek/update/launcher_status.hpp"
#include "zorvek/update/repair_history_dto.hpp"
#include "zorvek/update/update_check_result.hpp"
#include "zorvek/update/update_history_dto.hpp"

namespace zorvek::shell {

// The seven events, each emitted to every listener of the page.
inline constexpr std::string_view kStatusChangedEvent = "launcher://status-changed";        // LauncherStatusDto
inline constexpr std::string_view kReadyToPlayEvent = "launcher://ready-to-play";            // LauncherStatusDto
inline constexpr std::string_view kOperationFailedEvent = "launcher://operation-failed";     // LauncherErrorDto
inline constexpr std::string_view kUpdateProgressEvent = "launcher://update-progress";       // UpdateProgress
inline constexpr std::string_view kGameLaunchStartedEvent = "launcher://game-launch-started";  // LaunchResultDto
inline constexpr std::string_view kSelfUpdateStatusEvent = selfupdate::kSelfUpdateStatusEvent;      // SelfUpdateStatus
inline constexpr std::string_view kSelfUpdateProgressEvent = selfupdate::kSelfUpdateProgressEvent;  // SelfUpdateProgress

// The compact text that `write(writer, record)` makes.
template <class Record, class Write>
std::string compact_json(const Record& record, Write&& write) {
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    write(writer, record);
    return text;
}

std::string result_json(const update::LauncherStatusDto& status);
std::string result_json(const update::UpdateCheckResultDto& result);
std::string result_json(const core::LauncherErrorDto& error);
std::string result_json(const core::UpdateProgress& progress);
std::string result_json(const core::LauncherSettings& settings);
std::string result_json(const std::vector<update::UpdateHistoryDto>& history);
std::string result_json(const std::vector<update::RepairHistoryDto>& history);
std::string result_json(const std::vector<contract::LauncherNews>& news);
std::string result_json(const update::CacheCleanupResultDto& cleanup);
std::string result_json(const AppInfo& info);
std::string result_json(const launch::LaunchResultDto& launch);
std::string result_json(const backend::AuthSessionStatus& session);
std::string result_json(const backend::CoreStatus& status);
std::string result_json(const backend::ServerDirectoryResponse& directory);
std::string result_json(const GameTicketDto& ticket);

// A folder or file path for the page, as a JSON string: its bytes as UTF-8, every sequence that is not
// valid UTF-8 replaced by U+FFFD.
std::string path_result_json(const std::filesystem::path& path);

}  // namespace zorvek::shell
