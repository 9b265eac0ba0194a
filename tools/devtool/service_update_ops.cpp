// `service` operations over the download, the apply, the repair and the download cache.
//
//   update [--cancel-after-ms N]   the shell's download-and-apply road; prints "progress {record}" for each
//                                  progress report as it comes, then the status record; with
//                                  --cancel-after-ms, cancel is pressed N ms after it started
//   repair [--cancel-after-ms N]   checks for updates, as the launcher does when it starts, then repairs the
//                                  installed release and prints the status record. A check that fails
//                                  does not stop it (the launcher is then `failed` or offline, where a
//                                  repair is the player's way on); one that finds an update to another
//                                  release leaves the launcher `update_required`, where the repair is
//                                  refused. The cancel comes N ms after the repair itself started
//   clear-cache                    empties the download cache and prints what was removed
#include <ostream>
#include <string>

#include "delayed_cancel.hpp"
#include "service_ops.hpp"
#include "zorvek/core/update_progress.hpp"
#include "zorvek/service/download_and_apply.hpp"
#include "zorvek/update/clear_cache.hpp"
#include "zorvek/update/record_json.hpp"

namespace zorvek::devtool {

namespace {

core::CoreResult<std::string> run_update(ServiceOpContext& context) {
    auto status = run_cancelled_after(context.arguments, context.service.cancellation_handle(), [&] {
        return service::download_and_apply_update(context.service, [&](core::UpdateProgress progress) {
            context.out << "progress "
                        << update::record_json_text(progress, json::Layout::Compact,
                                                    [](json::Writer& writer, const core::UpdateProgress& value) {
                                                        core::serialize_update_progress(writer, value);
                                                    })
                        << std::endl;
        });
    });
    if (!status.ok()) {
        return std::move(status).failure();
    }
    return update::record_json_text(status.value(), json::Layout::Compact, update::write_launcher_status);
}

core::CoreResult<std::string> run_repair(ServiceOpContext& context) {
    (void)context.service.check_for_updates();
    // The delay of --cancel-after-ms counts from the repair's own start.
    auto status = run_cancelled_after(context.arguments, context.service.cancellation_handle(),
                                      [&] { return context.service.repair_installation(); });
    if (!status.ok()) {
        return std::move(status).failure();
    }
    return update::record_json_text(status.value(), json::Layout::Compact, update::write_launcher_status);
}

core::CoreResult<std::string> run_clear_cache(ServiceOpContext& context) {
    auto result = context.service.clear_download_cache();
    if (!result.ok()) {
        return std::move(result).failure();
    }
    return update::record_json_text(result.value(), json::Layout::Compact, update::write_cache_cleanup_result);
}

}  // namespace

void add_service_update_ops(ServiceOpTable& table) {
    const auto cancel_after = [](const Arguments& args) { return parse_cancel_after(args).has_value(); };
    table.push_back({{"update"}, 0, "update [--cancel-after-ms N]", run_update, cancel_after});
    table.push_back({{"repair"}, 0, "repair [--cancel-after-ms N]", run_repair, cancel_after});
    table.push_back({{"clear-cache"}, 0, "clear-cache", run_clear_cache, {}});
}

}  // namespace zorvek::devtool
