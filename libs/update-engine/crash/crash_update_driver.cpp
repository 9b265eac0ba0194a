// zorvek-crash-update ROOT PUBLIC_KEY BASE_URL
//
// The crash test's stand-in for a launcher run: starts the update engine over the runtime root ROOT (the
// start-up resume included), checks BASE_URL for an update and, when there is one, downloads and applies
// it, as the launcher's download-and-apply road does. Built on the fault-injection copy of the engine, so
// ZORVEK_FAULT_KILL_AT can stop it dead at any fault point (see fault_points.hpp); each download progress
// report counts as one point too. Exit status 0 after a finished update or when there is none, 1 after an
// error (printed on standard error).
#include <cstdio>
#include <string>

#include "zorvek/core/settings_store.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/check_for_updates.hpp"
#include "zorvek/update/download_update.hpp"
#include "zorvek/update/fault_points.hpp"
#include "zorvek/update/update_service.hpp"

namespace {

int report(const zorvek::core::LauncherError& error) {
    std::fprintf(stderr, "%s\n", zorvek::core::launcher_error_debug_text(error).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvek;
    if (argc != 4) {
        std::fprintf(stderr, "usage: zorvek-crash-update ROOT PUBLIC_KEY BASE_URL\n");
        return 2;
    }
    auto paths = core::runtime_paths_from_root(argv[1]);
    if (!paths.ok()) {
        std::fprintf(stderr, "invalid runtime root\n");
        return 2;
    }
    auto created = update::UpdateService::create(
        update::new_update_service_config(std::move(paths).value(), std::filesystem::path(argv[2]), "0.1.3"));
    if (!created.ok()) {
        return report(created.error());
    }
    update::UpdateService service = std::move(created).value();
    core::LauncherSettings settings = core::default_development_settings();
    settings.update_base_url = argv[3];
    settings.request_timeout_seconds = 30;
    if (auto saved = core::save_settings_to_database(service.settings_store(), settings); !saved.ok()) {
        return report(saved.error());
    }
    if (auto initialized = service.initialize(); !initialized.ok()) {
        return report(initialized.error());
    }
    auto plan = update::check_for_updates_flow(service);
    if (!plan.ok()) {
        return report(plan.error());
    }
    if (!plan.value()->update_required) {
        return 0;
    }
    auto staged = update::download_update(service, plan.value(),
                                          [](core::UpdateProgress) { ZORVEK_FAULT_POINT("download.progress"); });
    if (!staged.ok()) {
        return report(staged.error());
    }
    if (auto applied = update::apply_update(service, staged.value()); !applied.ok()) {
        return report(applied.error());
    }
    return 0;
}
