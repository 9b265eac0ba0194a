/*
 * Decides what happens once the update server cannot be reached. Offline play needs two things:
 * the installed release must verify on disk, and settings must allow it. When both hold, the state
 * machine moves to the offline-but-valid state and an offline plan becomes the service's current
 * plan. Otherwise the state machine is sent to Blocked and an UpdateServerUnavailable error is
 * returned. That error carries a one-line summary of the unreachable-server error as its source.
 */
#include "zorvek/update/offline_policy.hpp"

#include <string>
#include <utility>

#include "zorvek/update/clones.hpp"
#include "zorvek/update/installed_file_checks.hpp"
#include "zorvek/update/update_planning.hpp"

namespace zorvek::update {

namespace {

// Whether the installed release is there with at least one file and every file verifies.
core::CoreResult<bool> installation_is_valid(const UpdateService& service, const CancellationWatch& cancellation) {
    const core::LauncherDatabase database = service.database();
    auto installed = database.get_installed_release();
    if (!installed.ok()) {
        return std::move(installed).failure();
    }
    // No installed release gives false, not an error, so the caller reports that a verified
    // install is required.
    if (!installed.value()) {
        return false;
    }
    auto files = database.list_installed_files();
    if (!files.ok()) {
        return std::move(files).failure();
    }
    // An install with zero recorded files is not treated as playable.
    if (files->empty()) {
        return false;
    }
    // Hashing can be stopped through `cancellation`, and a failure here reaches the caller as an
    // error, not as false.
    return verify_installed_files(service.runtime_paths(), files.value(), cancellation);
}

core::LauncherError offline_policy_error(std::string_view diagnostic, const core::LauncherError& unreachable) {
    return core::with_source_message(core::new_launcher_error(core::ErrorKind::UpdateServerUnavailable,
                                                              "Update server is unavailable.", diagnostic, true,
                                                              "offline.policy"),
                                     unreachable_server_source(unreachable));
}

}  // namespace

// Formats "<kind code>: <user message> (<operation>)". For example, user message "Timed out" and
// operation "update.fetch" give "<code>: Timed out (update.fetch)".
std::string unreachable_server_source(const core::LauncherError& unreachable) {
    return std::string(core::error_kind_code(unreachable.kind)) + ": " + unreachable.user_message + " (" +
           unreachable.operation + ")";
}

core::CoreResult<SharedUpdatePlan> apply_offline_policy(UpdateService& service, const core::LauncherError& unreachable,
                                                        const CancellationWatch& cancellation) {
    // Settings load before verification, so a settings failure never costs a full hash of the
    // installed files.
    auto settings = core::load_settings(service.settings_store());
    if (!settings.ok()) {
        return std::move(settings).failure();
    }
    // Validity is computed even when offline play is disabled, because the error message below
    // depends on it.
    auto valid = installation_is_valid(service, cancellation);
    if (!valid.ok()) {
        return std::move(valid).failure();
    }

    if (valid.value() && settings->allow_offline_play) {
        // The transition comes before the plan is built. If the state machine refuses it, no plan
        // is built or stored.
        auto moved = service.state_machine().transition(
            core::LauncherEvent::of(core::LauncherEventKind::OfflineButInstallValid));
        if (!moved.ok()) {
            return std::move(moved).failure();
        }
        auto plan = offline_plan(service.settings_store(), service.database());
        if (!plan.ok()) {
            return std::move(plan).failure();
        }
        // One immutable plan is both stored as the current plan and returned, so the caller and
        // the service share the same object.
        SharedUpdatePlan shared = std::make_shared<const contract::UpdatePlan>(std::move(plan).value());
        service.set_current_plan(shared);
        return shared;
    }

    // An install that fails verification is reported as such even when settings also forbid
    // offline play.
    core::LauncherError blocked = offline_policy_error(valid.value() ? "offline play is disabled by launcher settings"
                                                                     : "offline play requires a verified installed release",
                                                       unreachable);
    (void)service.state_machine().transition(
        core::LauncherEvent::with_error(core::LauncherEventKind::Blocked, clone_launcher_error(blocked)));
    // The state machine gets a clone because `blocked` itself is moved into the result. A failed
    // transition to Blocked is ignored, and this error is returned anyway.
    return fail(std::move(blocked));
}

}  // namespace zorvek::update
