#pragma once

// The result of an update check: the plan it made and the status right after it.

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/launcher_status.hpp"

namespace zorvek::update {

struct UpdateCheckResultDto {
    contract::UpdatePlan plan;
    LauncherStatusDto status;

    friend bool operator==(const UpdateCheckResultDto&, const UpdateCheckResultDto&) = default;
};

// One JSON object in the writer's layout: "plan", then "status".
void write_update_check_result(json::Writer& writer, const UpdateCheckResultDto& result);

}  // namespace zorvek::update
