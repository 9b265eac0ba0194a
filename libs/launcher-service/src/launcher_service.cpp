// Construction, bookkeeping, log lines and the status record of the launcher service.
#include "zorvek/service/launcher_service.hpp"

#include "zorvek/update/operation_frame.hpp"
#include "zorvek/update/update_service_config.hpp"
#include "zorvek/update/update_status_snapshot.hpp"

namespace zorvek::service {

// Only create calls this, once the lock and the engine both exist; last_error_ and last_progress_
// start empty and launch_in_progress_ false.
LauncherService::LauncherService(core::RuntimeFolderLock folder_lock, update::UpdateService update_service,
                                 std::shared_ptr<launch::TrackedGame> tracked_game, std::string launcher_version)
    : folder_lock_(std::move(folder_lock)),
      update_service_(std::move(update_service)),
      tracked_game_(std::move(tracked_game)),
      launcher_version_(std::move(launcher_version)) {}

// Both failures pass through as they are, without fail_recorded, since there is no service yet to
// log through or to hold last_error.
core::CoreResult<LauncherService> LauncherService::create(LauncherServiceConfig config) {
    auto folder_lock = core::lock_runtime_folder(config.runtime_paths);
    if (!folder_lock.ok()) {
        return std::move(folder_lock).failure();
    }
    // Copied before config.launcher_version is moved into the engine configuration on the next
    // line, so the service keeps its own copy.
    std::string launcher_version = config.launcher_version;
    update::UpdateServiceConfig engine_config = update::new_update_service_config(
        std::move(config.runtime_paths), std::move(config.public_key), std::move(config.launcher_version));
    engine_config.default_settings = std::move(config.default_settings);
    engine_config.origin_policy = std::move(config.origin_policy);
    // The engine asks the game this service started, and the one an earlier launcher recorded, so no update
    // overwrites the files of a running game.
    auto tracked_game = std::make_shared<launch::TrackedGame>();
    // Reads engine_config.runtime_paths because config.runtime_paths was moved away above; the
    // probe takes its own copy of the paths.
    engine_config.game_activity = tracked_game_activity(tracked_game, engine_config.runtime_paths);

    auto engine = update::UpdateService::create(std::move(engine_config));
    if (!engine.ok()) {
        return std::move(engine).failure();
    }
    // The same TrackedGame goes to the service, so a launch the service records is what the
    // engine's probe sees.
    return LauncherService(std::move(folder_lock).value(), std::move(engine).value(), std::move(tracked_game),
                           std::move(launcher_version));
}

void LauncherService::log_launcher_event(core::LogSeverity severity, std::string_view operation,
                                         std::string_view message, std::optional<std::string_view> error_code) {
    // The running operation and the current plan's target are read in place: the line needs two texts,
    // not a copy of the whole plan.
    core::LogEvent event = core::new_log_event(severity, operation, message);
    // An empty active operation or plan passes nullopt for that field of the line.
    const auto& active = update_service_.active_operation();
    event = core::with_operation_id(std::move(event), active ? std::optional<std::string_view>(*active) : std::nullopt);
    event = core::with_error_code(std::move(event), error_code);
    const auto& plan = update_service_.current_plan();
    event = core::with_update_version(
        std::move(event), plan ? std::optional<std::string_view>(plan->to_version.as_str()) : std::nullopt);
    // A line that cannot be written never changes the outcome of an operation.
    (void)core::append_log_event(update_service_.runtime_paths(), event);
}

void LauncherService::log_info(std::string_view operation, std::string_view message) {
    log_launcher_event(core::LogSeverity::Info, operation, message);
}

// record_failure alone leaves last_error_ as it is; the line carries the error's operation and its
// kind's code.
void LauncherService::record_failure(const core::LauncherError& error) {
    log_launcher_event(core::LogSeverity::Error, error.operation, error.diagnostic_message,
                       core::error_kind_code(error.kind));
}

// Logs first, then overwrites last_error_ with the DTO form, then hands the error back so callers
// can return it directly.
zorvek::Failure<core::LauncherError> LauncherService::fail_recorded(core::LauncherError error) {
    record_failure(error);
    last_error_ = core::to_error_dto(error);
    return fail(std::move(error));
}

// Only reads: combines the engine snapshot and the installed release with this service's launch
// flag, last error and last progress.
core::CoreResult<update::LauncherStatusDto> LauncherService::status_record() const {
    update::UpdateStatusSnapshot snapshot = update::update_status_snapshot(update_service_);
    auto installed = update_service_.database().get_installed_release();
    if (!installed.ok()) {
        return std::move(installed).failure();
    }
    return update::derive_launcher_status(snapshot, update::LauncherStatusSources{
                                                        .launch_in_progress = launch_in_progress_,
                                                        .installed_release = std::move(installed).value(),
                                                        .last_error = last_error_,
                                                        .last_progress = last_progress_,
                                                    });
}

// Adds bookkeeping only on failure; a successful read leaves last_error_ as it was.
core::CoreResult<update::LauncherStatusDto> LauncherService::status_snapshot() {
    auto status = status_record();
    if (!status.ok()) {
        return fail_recorded(std::move(status).error());
    }
    return status;
}

core::CoreResult<void> LauncherService::leave_failure() {
    auto& machine = update_service_.state_machine();
    // In any other state it returns success without firing an event, so callers may call it
    // whatever the state.
    if (machine.state() != core::LauncherState::Failed && machine.state() != core::LauncherState::Blocked) {
        return {};
    }
    // A refused transition is passed up unrecorded; check_for_updates records it itself.
    auto reset = machine.transition(core::LauncherEvent::of(core::LauncherEventKind::ResetAfterFailure));
    if (!reset.ok()) {
        return std::move(reset).failure();
    }
    return {};
}

namespace {

// The phases reported as they begin: every working state but the check's, whose outcome is what counts.
bool reported_phase(core::LauncherState state) noexcept {
    // Downloading passes both tests; Checking is a working state but is dropped by the second.
    return update::is_working_state(state) && state != core::LauncherState::Checking;
}

}  // namespace

PhaseReports::PhaseReports(LauncherService& service, StatusSink sink, const std::optional<core::UpdateProgress>* latest)
    : service_(service) {
    // Without a sink no observer is installed, yet the destructor still clears the observer.
    if (!sink) {
        return;
    }
    // The observer holds the service by reference and latest as a raw pointer, so both must
    // outlive this object.
    service_.update_service().state_machine().set_observer(
        [&service, sink = std::move(sink), latest](core::LauncherState state) {
            if (!reported_phase(state)) {
                return;
            }
            // A failed read here is dropped, not logged or stored, and that move goes unreported.
            auto status = service.status_record();
            if (!status.ok()) {
                return;
            }
            if (latest != nullptr && latest->has_value()) {
                status->progress = *latest;
            }
            sink(status.value());
        });
}

// Clears the observer whatever the constructor did, so no callback holding this object's
// references survives it.
PhaseReports::~PhaseReports() { service_.update_service().state_machine().set_observer({}); }

core::CoreResult<core::LauncherSettings> LauncherService::track_settings_result(
    core::CoreResult<core::LauncherSettings> result) {
    if (!result.ok()) {
        return fail_recorded(std::move(result).error());
    }
    last_error_.reset();
    return result;
}

std::filesystem::path LauncherService::logs_directory() const { return update_service_.runtime_paths().logs_dir; }

core::CoreResult<update::LauncherStatusDto> LauncherService::cancel_current_operation() {
    update_service_.cancellation().cancel();
    return status_snapshot();
}

core::CoreResult<update::LauncherStatusDto> LauncherService::get_launcher_status() { return status_snapshot(); }

}  // namespace zorvek::service
