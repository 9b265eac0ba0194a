// `service` operations over the download cache.
#include <string>

#include "service_ops.hpp"
#include "zorvek/update/clear_cache.hpp"
#include "zorvek/update/record_json.hpp"

namespace zorvek::devtool {

namespace {

core::CoreResult<std::string> run_clear_cache(ServiceOpContext& context) {
    auto result = context.service.clear_download_cache();
    if (!result.ok()) {
        return std::move(result).failure();
    }
    return update::record_json_text(result.value(), json::Layout::Compact, update::write_cache_cleanup_result);
}

}  // namespace

void add_service_update_ops(ServiceOpTable& table) {
    table.push_back({{"clear-cache"}, 0, "clear-cache", run_clear_cache, {}});
}

}  // namespace zorvek::devtool
