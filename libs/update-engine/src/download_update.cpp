#include "zorvek/update/download_update.hpp"

#include <utility>

namespace zorvek::update {

core::CoreResult<StagedUpdate> download_update(UpdateService& service, const SharedUpdatePlan& plan,
                                               const UpdateProgressSink& sink) {
    auto guard = service.begin_operation(plan->operation_id, "download");
    if (!guard.ok()) {
        return std::move(guard).failure();
    }
    return stage_and_download(service, plan, sink);
}

}  // namespace zorvek::update
