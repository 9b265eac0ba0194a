/*
 * Runs a download inside run_engine_operation: it opens an operation guard for the plan's
 * operation id, labelled "download", returns that failure if it cannot, and otherwise lets
 * stage_and_download work while the guard lives.
 */
#include "zorvek/update/download_update.hpp"

#include <utility>

#include "zorvek/update/operation_frame.hpp"

namespace zorvek::update {

core::CoreResult<StagedUpdate> download_update(UpdateService& service, const SharedUpdatePlan& plan,
                                               const UpdateProgressSink& sink, EarlierCancel earlier_cancel) {
    return run_engine_operation(service, [&]() -> core::CoreResult<StagedUpdate> {
        auto guard = service.begin_operation(plan->operation_id, "download");
        if (!guard.ok()) {
            return std::move(guard).failure();
        }
        return stage_and_download(service, plan, sink, earlier_cancel);
    });
}

}  // namespace zorvek::update
