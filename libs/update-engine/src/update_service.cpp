/*
 * The update service owns the configuration, the database connection and the marker of the one
 * operation that may run. `create` makes the runtime folders and opens the database with recovery,
 * keeping any recovered backup path. `initialize` resumes interrupted staging, fails leftover
 * history rows and reports that backup. `begin_operation` sets the marker and returns an
 * `ActiveOperation` guard whose destructor clears it; while the marker is set, a second request is
 * refused.
 */
#include "zorvek/update/update_service.hpp"

#include <utility>

#include "zorvek/core/database.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/update/operation_frame.hpp"
#include "zorvek/update/resume_interrupted_staging.hpp"

namespace zorvek::update {

// The source's pointer is nulled, so only one of the two guards clears the marker.
ActiveOperation::ActiveOperation(ActiveOperation&& other) noexcept : service_(std::exchange(other.service_, nullptr)) {}

// A moved-from guard holds null and leaves the marker alone.
ActiveOperation::~ActiveOperation() {
    if (service_ != nullptr) {
        service_->active_operation_.reset();
    }
}

core::LauncherError busy_operation_error(std::string_view operation) {
    return core::new_launcher_error(core::ErrorKind::UpdatePlanning, "Another update operation is already running.",
                                    "concurrent update operation rejected", true, operation);
}

// The recovered backup path is kept so that `initialize` can report it.
UpdateService::UpdateService(UpdateServiceConfig config, core::OpenedDatabase opened)
    : config_(std::move(config)),
      recovered_database_backup_(std::move(opened.recovered_database_backup)),
      database_(std::move(opened.connection)) {}

core::CoreResult<UpdateService> UpdateService::create(UpdateServiceConfig config) {
    if (auto created = core::create_runtime_directories(config.runtime_paths); !created.ok()) {
        return fail(core::runtime_path_error_to_launcher_error(created.error(), "update_service.create_runtime"));
    }
    auto opened = core::open_database_with_recovery(config.runtime_paths.database_path);
    if (!opened.ok()) {
        return std::move(opened).failure();
    }
    return UpdateService(std::move(config), std::move(opened).value());
}

core::CoreResult<std::optional<std::string>> UpdateService::initialize() {
    if (auto created = core::create_runtime_directories(config_.runtime_paths); !created.ok()) {
        return fail(core::runtime_path_error_to_launcher_error(created.error(), "update_service.initialize"));
    }
    // If resuming staging fails, `ZORVEK_TRY` returns at once, and the history rows are left
    // untouched.
    ZORVEK_TRY(resume_interrupted_staging(*this));
    // Nothing runs at start-up: a row still "started" belongs to a run that ended without finishing it.
    fail_unfinished_history(*this);
    // A path is returned only when opening the database recovered from a backup. Otherwise the
    // optional is empty.
    if (recovered_database_backup_) {
        return std::optional<std::string>(core::display_path(*recovered_database_backup_));
    }
    return std::optional<std::string>();
}

core::SettingsStore UpdateService::settings_store() const {
    return core::settings_store(config_.default_settings, config_.origin_policy, database_.get());
}

core::CoreResult<ActiveOperation> UpdateService::begin_operation(std::string marker,
                                                                 std::string_view refusal_operation) {
    // While an operation runs, the new marker is dropped, the running one stays, and the caller
    // gets the busy error under `refusal_operation`.
    if (active_operation_) {
        return fail(busy_operation_error(refusal_operation));
    }
    active_operation_ = std::move(marker);
    // The guard holds a pointer to this service, which therefore must stay at this address while
    // the guard lives.
    return ActiveOperation(*this);
}

core::CoreResult<void> UpdateService::game_activity_preflight(std::string_view operation) const {
    // `game_activity` is dereferenced without a check. `new_update_service_config` fills it with a
    // default.
    return update::game_activity_preflight(*config_.game_activity, operation);
}

}  // namespace zorvek::update
