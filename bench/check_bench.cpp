// zorvek-check-bench: the update check as the launcher service runs it, for bench/run-check.
//
//   zorvek-check-bench install ROOT MANIFEST
//       records the release of MANIFEST (a published manifest file) as installed under the runtime root
//       ROOT: the installed release and one installed_files row per file, as an apply leaves them. The
//       game files themselves are laid out by the caller.
//   zorvek-check-bench check ROOT ORIGIN PUBLIC_KEY
//       stores ORIGIN as the update origin, then times one update check of a new launcher service over
//       ROOT and prints {"seconds":S,"update_required":B,"to_download":N,"already_valid":N}.
//
// Exit status 1 when a step fails (the error is printed to standard error), 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <string>

#include "zorvek/common/file_read.hpp"
#include "zorvek/core/database.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/installed_file_conversions.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/service/launcher_service.hpp"

namespace {

using namespace zorvek;

int failed(const core::LauncherError& error) {
    std::fprintf(stderr, "%s\n", core::launcher_error_debug_text(error).c_str());
    return 1;
}

int failed(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

int run_install(const std::string& root, const std::string& manifest_path) {
    auto paths = core::runtime_paths_from_root(root);
    if (!paths.ok()) {
        return failed(core::format_runtime_path_error(paths.error()));
    }
    if (auto made = core::create_runtime_directories(paths.value()); !made.ok()) {
        return failed(core::format_runtime_path_error(made.error()));
    }
    auto bytes = read_whole_file(manifest_path);
    if (!bytes.ok()) {
        return failed(manifest_path + ": " + bytes.error().message);
    }
    auto manifest = core::parse_game_manifest(bytes.value());
    if (!manifest.ok()) {
        return failed(manifest.error());
    }
    auto connection = core::open_database(paths->database_path);
    if (!connection.ok()) {
        return failed(connection.error());
    }
    const core::LauncherDatabase database(connection.value());
    const auto& payload = manifest->payload;
    const auto now = contract::UtcTimestamp::from_string(contract::now_utc_rfc3339()).value();
    const core::InstalledRelease release{
        payload.product,
        payload.game_version,
        payload.channel,
        payload.platform,
        payload.architecture,
        contract::Sha256Hex::from_string(core::sha256_hex(bytes.value())).value(),
        now,
        now,
        payload.executable_path,
    };
    std::vector<core::InstalledFile> rows;
    rows.reserve(payload.files.size());
    for (const auto& file : payload.files) {
        rows.push_back(core::installed_file_from_manifest_file(file, now, payload.game_version));
    }
    if (auto stored = database.upsert_installed_release(release); !stored.ok()) {
        return failed(stored.error());
    }
    if (auto stored = database.replace_installed_files(rows); !stored.ok()) {
        return failed(stored.error());
    }
    std::printf("installed %s: %zu file(s)\n", payload.game_version.as_str().c_str(), rows.size());
    return 0;
}

int run_check(const std::string& root, const std::string& origin, const std::string& public_key) {
    auto paths = core::runtime_paths_from_root(root);
    if (!paths.ok()) {
        return failed(core::format_runtime_path_error(paths.error()));
    }
    auto service = service::LauncherService::create(service::LauncherServiceConfig{
        .runtime_paths = std::move(paths).value(),
        .public_key = std::filesystem::path(public_key),
        .launcher_version = "0.1.3",
        .default_settings = core::default_development_settings(),
        .origin_policy = core::development_origin_policy(),
    });
    if (!service.ok()) {
        return failed(service.error());
    }
    auto settings = core::default_development_settings();
    settings.update_base_url = origin;
    if (auto saved = service->save_settings(settings); !saved.ok()) {
        return failed(saved.error());
    }
    if (auto initialized = service->initialize_launcher(); !initialized.ok()) {
        return failed(initialized.error());
    }

    const auto start = std::chrono::steady_clock::now();
    auto checked = service->check_for_updates();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!checked.ok()) {
        return failed(checked.error());
    }
    const auto& plan = *checked->plan;
    std::printf("{\"seconds\":%.6f,\"update_required\":%s,\"to_download\":%zu,\"already_valid\":%zu}\n",
                elapsed.count(), plan.update_required ? "true" : "false", plan.files_to_download.size(),
                plan.files_already_valid.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "install" && argc == 4) {
        return run_install(argv[2], argv[3]);
    }
    if (command == "check" && argc == 5) {
        return run_check(argv[2], argv[3], argv[4]);
    }
    std::fputs("usage: zorvek-check-bench install ROOT MANIFEST\n"
               "       zorvek-check-bench check ROOT ORIGIN PUBLIC_KEY\n",
               stderr);
    return 2;
}
