// `service` operations over the status, the settings, the histories and the diagnostics export.
#include <string>

#include "service_ops.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/record_json.hpp"

namespace zorvek::devtool {

namespace {

// A failed status passes its failure on unchanged, so service prints it as an error. A status that
// succeeded is written as compact JSON.
core::CoreResult<std::string> status_json(const core::CoreResult<update::LauncherStatusDto>& status) {
    if (!status.ok()) {
        return status.failure();
    }
    return update::record_json_text(status.value(), json::Layout::Compact, update::write_launcher_status);
}

// Writes the answer initialize_launcher gave when service built the context, without asking the
// service again.
core::CoreResult<std::string> run_init(ServiceOpContext& context) {
    return update::record_json_text(context.initialized, json::Layout::Compact, update::write_launcher_status);
}

core::CoreResult<std::string> run_status(ServiceOpContext& context) {
    return status_json(context.service.get_launcher_status());
}

// A lambda adapts the writer-first call that record_json_text makes to
// serialize_launcher_settings, which takes the value before the writer.
core::CoreResult<std::string> run_settings(ServiceOpContext& context) {
    auto settings = context.service.get_settings();
    if (!settings.ok()) {
        return std::move(settings).failure();
    }
    return update::record_json_text(settings.value(), json::Layout::Compact,
                                     [](json::Writer& writer, const core::LauncherSettings& value) {
                                         core::serialize_launcher_settings(value, writer);
                                     });
}

// A failure is moved out as it is. The entries are written as a list of update history records.
core::CoreResult<std::string> run_update_history(ServiceOpContext& context) {
    auto entries = context.service.get_update_history();
    if (!entries.ok()) {
        return std::move(entries).failure();
    }
    // The vector is viewed as a span of const entries, the form the list writer receives here.
    return update::record_json_text(std::span<const update::UpdateHistoryDto>(entries.value()), json::Layout::Compact,
                                     update::write_update_history_list);
}

core::CoreResult<std::string> run_repair_history(ServiceOpContext& context) {
    auto entries = context.service.get_repair_history();
    if (!entries.ok()) {
        return std::move(entries).failure();
    }
    return update::record_json_text(std::span<const update::RepairHistoryDto>(entries.value()), json::Layout::Compact,
                                     update::write_repair_history_list);
}

// The result is the exported folder's path as a single JSON string, not an object. display_path
// decides how the path is spelled.
core::CoreResult<std::string> run_diagnostics(ServiceOpContext& context) {
    auto folder = context.service.export_diagnostics();
    if (!folder.ok()) {
        return std::move(folder).failure();
    }
    std::string text;
    json::append_json_string(text, core::display_path(folder.value()));
    return text;
}

}  // namespace

// With an argument count of zero and no accepts check, each of these matches only when nothing
// follows its words. history update and history repair share a first word and are told apart by
// the second.
void add_service_status_ops(ServiceOpTable& table) {
    table.push_back({{"init"}, 0, "init", run_init, {}});
    table.push_back({{"status"}, 0, "status", run_status, {}});
    table.push_back({{"settings"}, 0, "settings", run_settings, {}});
    table.push_back({{"history", "update"}, 0, "history update", run_update_history, {}});
    table.push_back({{"history", "repair"}, 0, "history repair", run_repair_history, {}});
    table.push_back({{"diagnostics"}, 0, "diagnostics", run_diagnostics, {}});
}

}  // namespace zorvek::devtool
