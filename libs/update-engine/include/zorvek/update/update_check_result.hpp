#pragma once

// The result of an update check: the plan it made and the status right after it.

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/launcher_status.hpp"
#include "zorvek/update/shared_update_plan.hpp"

namespace zorvek::update {

struct UpdateCheckResultDto {
    // The plan the engine keeps as its current plan, shared with it (never null).
    SharedUpdatePlan plan;
    LauncherStatusDto status;

    // Equal plans, not the same plan object.
    friend bool operator==(const UpdateCheckResultDto& a, const UpdateCheckResultDto& b) {
        return *a.plan == *b.plan && a.status == b.status;
    }
};

// One JSON object in the writer's layout: "plan", then "status".
void write_update_check_result(json::Writer& writer, const UpdateCheckResultDto& result);

}  // namespace zorvek::update
