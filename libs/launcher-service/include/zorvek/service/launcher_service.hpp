#pragma once

// The one object the shell's commands reach for everything that touches the installation, the update
// server, the local database and the log. It owns the update engine and keeps what the front end needs
// around it: the last error shown to the player, the last download progress, the tracked game and the
// flag of a launch in progress.
//
// Bookkeeping: unless an operation says otherwise, success clears `last_error`; a failure writes an error
// line, becomes `last_error` and is returned. The shell calls one operation at a time under its lock;
// only the cancellation handle is meant for other threads.
//
// Each group of operations lives in a file of its own (launcher_service_<group>.cpp).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/common/result.hpp"
#include "zorvek/contract/launcher_news.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/launcher_log.hpp"
#include "zorvek/core/runtime_folder_lock.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/update_progress.hpp"
#include "zorvek/launch/game_launch.hpp"
#include "zorvek/launch/tracked_game.hpp"
#include "zorvek/service/launcher_service_config.hpp"
#include "zorvek/service/tracked_game.hpp"
#include "zorvek/update/cancellation_token.hpp"
#include "zorvek/update/clear_cache.hpp"
#include "zorvek/update/launcher_status.hpp"
#include "zorvek/update/repair_history_dto.hpp"
#include "zorvek/update/update_check_result.hpp"
#include "zorvek/update/update_history_dto.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::service {

// Receives the status record each time the engine enters a working phase (see PhaseReports).
using StatusSink = std::function<void(const update::LauncherStatusDto&)>;

class LauncherService {
public:
    // Locks the runtime folder for the life of the service (lock_runtime_folder: a folder another process
    // holds is refused before anything in it is touched), then builds the update engine (runtime folders,
    // database) over the configuration; a failure is returned unchanged and nothing is logged.
    static core::CoreResult<LauncherService> create(LauncherServiceConfig config);

    LauncherService(LauncherService&&) noexcept = default;
    LauncherService& operator=(LauncherService&&) noexcept = default;
    LauncherService(const LauncherService&) = delete;
    LauncherService& operator=(const LauncherService&) = delete;

    // --- Operations of the commands ---

    // Prepares the runtime folders and reports the status. After the database had to be recreated, every
    // call sets `last_error` to the recovered-database record and logs a warning.
    core::CoreResult<update::LauncherStatusDto> initialize_launcher();
    core::CoreResult<core::LauncherSettings> get_settings();
    // Validates and stores the settings, then reports the status.
    core::CoreResult<update::LauncherStatusDto> save_settings(const core::LauncherSettings& settings);
    // The logs folder; never fails and creates nothing.
    std::filesystem::path logs_directory() const;
    // Writes a redacted diagnostics folder and gives its path. Only the history and status reads keep
    // their bookkeeping; a failed settings read or export is returned as it is.
    core::CoreResult<std::filesystem::path> export_diagnostics();
    core::CoreResult<std::vector<update::UpdateHistoryDto>> get_update_history();
    core::CoreResult<std::vector<update::RepairHistoryDto>> get_repair_history();
    // Sets the cancellation flag, then reports the status; `last_error` stays as it is. A caller that must
    // not wait for the service lock cancels through `cancellation_handle` instead.
    core::CoreResult<update::LauncherStatusDto> cancel_current_operation();
    core::CoreResult<update::LauncherStatusDto> get_launcher_status();
    // Empties the download cache and temporary folders and removes staging folders without a readable
    // plan. A failure is returned as it is: no error line, `last_error` unchanged; success leaves
    // `last_error` as it was too.
    core::CoreResult<update::CacheCleanupResultDto> clear_download_cache();

    // Repairs the installed release (update::repair_game), then reports the status (launcher_service_repair.cpp).
    // Whatever state the launcher rests in, the repair gets there: `blocked` is reset first; from `idle`
    // (so also after that reset) the update check runs first, without its log line, and a failure that
    // leaves the launcher anywhere but `failed` is recorded and returned; from `failed` the repair runs
    // as it is. In `update_required` the engine repairs only a plan for the installed version; a waiting
    // update to another release refuses the repair (UPDATE_PLANNING,
    // update::kRepairWaitsForUpdateOperation), recorded like any failure. `phases` gets the status as the
    // repair starts (see PhaseReports).
    // The cancellation flag is cleared as the repair starts (kept as it is with EarlierCancel::Keep, for a
    // caller that set it to the cancels meant for this repair); a cancel from then on ends it with the
    // cancellation error of the step it meets.
    core::CoreResult<update::LauncherStatusDto> repair_installation(
        const StatusSink& phases = {}, update::EarlierCancel earlier_cancel = update::EarlierCancel::Forget);

    // The update check (launcher_service_check.cpp): the plan it made and the status right after it.
    // A launcher left `failed` or `blocked` is reset first, so that a check can always run; a check while
    // an update waits replaces it, or keeps it when the server cannot be reached (that failure recorded).
    // The cancellation flag is cleared as the check starts (kept as it is with EarlierCancel::Keep); a
    // cancel from then on ends it ("check.cancel").
    core::CoreResult<update::UpdateCheckResultDto> check_for_updates(
        update::EarlierCancel earlier_cancel = update::EarlierCancel::Forget);
    // Always an update check, whatever failed before.
    core::CoreResult<update::UpdateCheckResultDto> retry_last_operation(
        update::EarlierCancel earlier_cancel = update::EarlierCancel::Forget);
    // The published news; never fails. An unreachable server gives no news and leaves `last_error` as it
    // was; any other failure becomes `last_error`. Writes no log line.
    std::vector<contract::LauncherNews> get_news();
    // Starts the installed game (see launch_game_process) once the launcher is ready to play. A launch
    // while another runs and a launch in a state other than `ready` or `offline_ready` are refused
    // without a log line and without touching `last_error`; so is a missing installed release, after the
    // successful read has cleared `last_error`. The launcher state itself never changes; the status
    // record shows `launching` while the launch runs.
    core::CoreResult<launch::LaunchResultDto> launch_game(
        launch::LaunchOptions options, const launch::LaunchClock& clock = launch::system_launch_clock());

    // A copy of the engine's cancellation flag, for the shell to keep beside the service: cancelling
    // through it takes no lock and reaches the running download at its next check.
    update::CancellationToken cancellation_handle() const { return update_service_.cancellation(); }

    // --- Building blocks, also for the commands that drive the engine themselves ---

    // Writes one log line with the running operation's id and the current plan's target version; a line
    // that cannot be written is dropped.
    void log_launcher_event(core::LogSeverity severity, std::string_view operation, std::string_view message,
                            std::optional<std::string_view> error_code = std::nullopt);
    void log_info(std::string_view operation, std::string_view message);
    // One error line describing the error: its operation, diagnostic and code.
    void record_failure(const core::LauncherError& error);
    // Records the failure: the error line, `last_error` set from it; gives the error back to return.
    zorvek::Failure<core::LauncherError> fail_recorded(core::LauncherError error);
    // The status record; a failed read of the installed release is recorded and returned.
    core::CoreResult<update::LauncherStatusDto> status_snapshot();
    // The status record without bookkeeping: a failed read is only returned.
    core::CoreResult<update::LauncherStatusDto> status_record() const;
    // Moves a launcher left `failed` or `blocked` back to `idle`, where a check can start; in any other
    // state it does nothing. The state machine's refusal (not expected) is returned as it is.
    core::CoreResult<void> leave_failure();
    // Settings clear `last_error` and pass through; an error is recorded.
    core::CoreResult<core::LauncherSettings> track_settings_result(core::CoreResult<core::LauncherSettings> result);

    update::UpdateService& update_service() noexcept { return update_service_; }
    const update::UpdateService& update_service() const noexcept { return update_service_; }
    std::optional<core::LauncherErrorDto>& last_error() noexcept { return last_error_; }
    const std::optional<core::LauncherErrorDto>& last_error() const noexcept { return last_error_; }
    std::optional<core::UpdateProgress>& last_progress() noexcept { return last_progress_; }
    launch::TrackedGame& tracked_game() noexcept { return *tracked_game_; }
    bool launch_in_progress() const noexcept { return launch_in_progress_; }
    void set_launch_in_progress(bool value) noexcept { launch_in_progress_ = value; }
    const std::string& launcher_version() const noexcept { return launcher_version_; }

private:
    friend class PhaseReports;
    LauncherService(core::RuntimeFolderLock folder_lock, update::UpdateService update_service,
                    std::shared_ptr<launch::TrackedGame> tracked_game, std::string launcher_version);

    // Declared first: released last, after the engine has closed the database.
    core::RuntimeFolderLock folder_lock_;
    update::UpdateService update_service_;
    // Shared with the engine's game-activity probe.
    std::shared_ptr<launch::TrackedGame> tracked_game_;
    std::optional<core::UpdateProgress> last_progress_;
    std::string launcher_version_;
    std::optional<core::LauncherErrorDto> last_error_;
    bool launch_in_progress_ = false;
};

// While it lives, every move of the engine into a working state (downloading, verifying, applying,
// repairing) hands the status record of that moment to the sink, on the thread that made the move; the
// progress in it is `*latest` when that holds a report, else the service's last progress. A status that
// cannot be read is skipped. Nothing is reported without a sink. At most one lives per service.
class PhaseReports {
public:
    PhaseReports(LauncherService& service, StatusSink sink,
                 const std::optional<core::UpdateProgress>* latest = nullptr);
    PhaseReports(const PhaseReports&) = delete;
    PhaseReports& operator=(const PhaseReports&) = delete;
    ~PhaseReports();

private:
    LauncherService& service_;
};

}  // namespace zorvek::service
