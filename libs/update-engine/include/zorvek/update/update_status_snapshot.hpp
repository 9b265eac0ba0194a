#pragma once

// A copy of what the update engine is doing, taken for the status record, the log lines and the
// launch checks. Later changes of the engine do not reach a snapshot.

#include <memory>
#include <optional>
#include <string>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/state_machine.hpp"

namespace zorvek::update {

class UpdateService;

struct UpdateStatusSnapshot {
    // The download, apply or repair that runs now.
    std::optional<std::string> active_operation;
    // The plan of the last successful update check, shared with the engine: plans are never changed in
    // place, so this one stays as it was taken.
    std::shared_ptr<const contract::UpdatePlan> current_plan;
    core::LauncherState state = core::LauncherState::Idle;
};

UpdateStatusSnapshot update_status_snapshot(const UpdateService& service);

}  // namespace zorvek::update
