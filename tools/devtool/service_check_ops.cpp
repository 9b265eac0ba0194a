// `service` operations over the update check, its retry and the news.
//
//   check [--cancel-after-ms N]   the update check and the status right after it; with --cancel-after-ms,
//                                 cancel is pressed N ms after it started
#include <string>

#include "delayed_cancel.hpp"
#include "service_ops.hpp"
#include "zorvek/contract/launcher_news.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/record_json.hpp"
#include "zorvek/update/update_check_result.hpp"

namespace zorvek::devtool {

namespace {

core::CoreResult<std::string> check_json(const core::CoreResult<update::UpdateCheckResultDto>& result) {
    if (!result.ok()) {
        return result.failure();
    }
    return update::record_json_text(result.value(), json::Layout::Compact, update::write_update_check_result);
}

core::CoreResult<std::string> run_check(ServiceOpContext& context) {
    return check_json(run_cancelled_after(context.arguments, context.service.cancellation_handle(),
                                          [&] { return context.service.check_for_updates(); }));
}

core::CoreResult<std::string> run_retry(ServiceOpContext& context) {
    return check_json(context.service.retry_last_operation());
}

// The news list never fails; `[]` when there is none.
core::CoreResult<std::string> run_news(ServiceOpContext& context) {
    return update::record_json_text(context.service.get_news(), json::Layout::Compact,
                                     contract::serialize_launcher_news_list);
}

}  // namespace

void add_service_check_ops(ServiceOpTable& table) {
    table.push_back({{"check"}, 0, "check [--cancel-after-ms N]", run_check,
                     [](const Arguments& args) { return parse_cancel_after(args).has_value(); }});
    table.push_back({{"retry"}, 0, "retry", run_retry, {}});
    table.push_back({{"news"}, 0, "news", run_news, {}});
}

}  // namespace zorvek::devtool
