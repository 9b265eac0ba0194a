// The settings, history, news, cache, logs and diagnostics commands.
#include <system_error>

#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/shell/command_bodies.hpp"
#include "zorvek/shell/command_results.hpp"

namespace zorvek::shell {

namespace {

// A reading command's answer: its record as JSON, or the core error text of its failure (no event).
template <class Record>
host::CommandResult answer(const core::CoreResult<Record>& outcome) {
    if (!outcome.ok()) {
        return fail(core_error_text(outcome.error()));
    }
    return result_json(outcome.value());
}

constexpr std::string_view kOpenLogsFailure = "Nao foi possivel abrir a pasta de logs: ";

}  // namespace

host::CommandResult get_settings(CommandEnv& env) {
    return answer(env.state.with_service([](service::LauncherService& service) { return service.get_settings(); }));
}

host::CommandResult save_settings(CommandEnv& env, core::LauncherSettings settings) {
    auto outcome = env.state.with_service([&settings](service::LauncherService& service) {
        return service.save_settings(settings);
    });
    return publish_status_result(env.app, std::move(outcome));
}

host::CommandResult get_update_history(CommandEnv& env) {
    return answer(
        env.state.with_service([](service::LauncherService& service) { return service.get_update_history(); }));
}

host::CommandResult get_repair_history(CommandEnv& env) {
    return answer(
        env.state.with_service([](service::LauncherService& service) { return service.get_repair_history(); }));
}

host::CommandResult get_news(CommandEnv& env) {
    return answer(env.state.with_service(
        [](service::LauncherService& service) -> core::CoreResult<std::vector<contract::LauncherNews>> {
            return service.get_news();
        }));
}

host::CommandResult clear_download_cache(CommandEnv& env) {
    return answer(
        env.state.with_service([](service::LauncherService& service) { return service.clear_download_cache(); }));
}

// The folder is made first: a file manager asked for a folder that is not there yet shows an error or
// nothing, while the page would tell the player that the folder was opened.
host::CommandResult open_logs_folder(CommandEnv& env) {
    auto folder = env.state.with_service(
        [](service::LauncherService& service) -> core::CoreResult<std::filesystem::path> {
            return service.logs_directory();
        });
    if (!folder.ok()) {
        return fail(core_error_text(folder.error()));
    }
    const std::error_code error = core::make_directories(folder.value());
    if (error) {
        return fail(std::string(kOpenLogsFailure) + error.message());
    }
    auto started = env.state.program_starter()({kFolderOpener, folder.value().string()});
    if (!started.ok()) {
        return fail(std::string(kOpenLogsFailure) + started.error());
    }
    return path_result_json(folder.value());
}

host::CommandResult export_diagnostics(CommandEnv& env) {
    auto exported = env.state.with_service([](service::LauncherService& service) {
        return service.export_diagnostics();
    });
    if (!exported.ok()) {
        return fail(core_error_text(exported.error()));
    }
    return path_result_json(exported.value());
}

}  // namespace zorvek::shell
