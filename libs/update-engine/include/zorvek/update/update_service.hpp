#pragma once

// The state of the update engine: its configuration, the one database connection of the process, the
// launcher state machine, the plan of the last update check, the marker of the running operation and
// the cancellation flag. The engine's operations are free functions over it, one file each.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/database.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/sqlite_handle.hpp"
#include "zorvek/core/state_machine.hpp"
#include "zorvek/update/cancellation_token.hpp"
#include "zorvek/update/shared_update_plan.hpp"
#include "zorvek/update/update_service_config.hpp"

namespace zorvek::update {

class UpdateService;

// The marker of the download, apply or repair that holds the engine; clears it when released, on every
// way out of the operation. Move-only; it must not outlive the service.
class ActiveOperation {
public:
    ActiveOperation(ActiveOperation&& other) noexcept;
    ActiveOperation& operator=(ActiveOperation&&) = delete;
    ActiveOperation(const ActiveOperation&) = delete;
    ActiveOperation& operator=(const ActiveOperation&) = delete;
    ~ActiveOperation();

private:
    friend class UpdateService;
    explicit ActiveOperation(UpdateService& service) noexcept : service_(&service) {}
    UpdateService* service_;
};

// The error of an operation refused because another one holds the engine.
core::LauncherError busy_operation_error(std::string_view operation);

class UpdateService {
public:
    // Creates the runtime folders and opens the database (recreating a damaged one); the configuration
    // is taken over.
    static core::CoreResult<UpdateService> create(UpdateServiceConfig config);

    UpdateService(UpdateService&&) noexcept = default;
    UpdateService& operator=(UpdateService&&) noexcept = default;
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    // Creates the runtime folders again, resumes or rolls back what an earlier run left in the staging
    // folder and finishes as failed the history rows it left "started"; gives the display text of the
    // preserved damaged database when this service had to recreate it, on every call.
    core::CoreResult<std::optional<std::string>> initialize();

    const UpdateServiceConfig& config() const noexcept { return config_; }
    const core::RuntimePaths& runtime_paths() const noexcept { return config_.runtime_paths; }

    core::LauncherStateMachine& state_machine() noexcept { return state_machine_; }
    const core::LauncherStateMachine& state_machine() const noexcept { return state_machine_; }

    // The table operations over the service's connection.
    core::LauncherDatabase database() const noexcept { return core::LauncherDatabase(database_); }
    // The view on which settings are loaded and saved, for one call.
    core::SettingsStore settings_store() const;

    // The plan of the last successful check, or null. A plan is never changed once set, only replaced, so
    // a holder of the pointer keeps the plan it read however the engine moves on; the status record and
    // the download share it instead of copying manifests of many thousand files.
    const SharedUpdatePlan& current_plan() const noexcept { return current_plan_; }
    void set_current_plan(SharedUpdatePlan plan) { current_plan_ = std::move(plan); }
    void set_current_plan(contract::UpdatePlan plan) {
        current_plan_ = std::make_shared<const contract::UpdatePlan>(std::move(plan));
    }

    const std::optional<std::string>& active_operation() const noexcept { return active_operation_; }
    const std::optional<std::filesystem::path>& recovered_database_backup() const noexcept {
        return recovered_database_backup_;
    }

    // The shared cancellation flag; copies of it share the flag.
    const CancellationToken& cancellation() const noexcept { return cancellation_; }

    // The one-operation guard: refuses with the busy error of `refusal_operation` ("download", "apply"
    // or "repair") while another operation holds the engine, changing nothing; otherwise marks the
    // engine with `marker` until the returned guard is released.
    core::CoreResult<ActiveOperation> begin_operation(std::string marker, std::string_view refusal_operation);

    // The game-activity preflight with the configured provider.
    core::CoreResult<void> game_activity_preflight(std::string_view operation) const;

private:
    friend class ActiveOperation;
    UpdateService(UpdateServiceConfig config, core::OpenedDatabase opened);

    UpdateServiceConfig config_;
    std::optional<std::string> active_operation_;
    SharedUpdatePlan current_plan_;
    std::optional<std::filesystem::path> recovered_database_backup_;
    core::LauncherStateMachine state_machine_;
    core::SqliteConnection database_;
    CancellationToken cancellation_;
};

}  // namespace zorvek::update
