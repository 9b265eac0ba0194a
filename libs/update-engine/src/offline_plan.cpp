/*
 * Builds an update plan for offline play from what the database already records. It loads
 * settings, reads the installed release and its file rows, and wraps them in a manifest that
 * carries a placeholder signature. Every file is then listed as already valid, so the plan itself
 * asks for no downloads. The result still passes through the same finalize step as a normal plan.
 */
#include <utility>

#include "zorvek/core/installed_file_conversions.hpp"
#include "zorvek/update/update_planning.hpp"

namespace zorvek::update {

namespace {

// The signature text of a manifest that was never signed: it stands for the installed release only.
constexpr std::string_view kOfflineSignature = "offline-signature-placeholder";

}  // namespace

core::CoreResult<contract::UpdatePlan> offline_plan(const core::SettingsStore& settings,
                                                    const core::LauncherDatabase& database) {
    // Settings load first, so a settings failure returns before the database is read.
    auto loaded = core::load_settings(settings);
    if (!loaded.ok()) {
        return std::move(loaded).failure();
    }
    auto installed = database.get_installed_release();
    if (!installed.ok()) {
        return std::move(installed).failure();
    }
    // A successful read can still find no release, and this plan cannot be built without one.
    if (!installed.value()) {
        return fail(core::new_launcher_error(core::ErrorKind::UpdatePlanning, "Offline play requires an installed release.",
                                             "installed release is missing while building offline plan", true,
                                             "offline.plan"));
    }
    const core::InstalledRelease& release = *installed.value();
    auto installed_files = database.list_installed_files();
    if (!installed_files.ok()) {
        return std::move(installed_files).failure();
    }

    std::vector<contract::ManifestFile> files;
    files.reserve(installed_files->size());
    // The size is summed with saturating_add, so many large files stop at the uint64 maximum
    // instead of wrapping to a small total.
    std::uint64_t total_size = 0;
    for (const auto& file : installed_files.value()) {
        files.push_back(core::offline_manifest_file(file));
        total_size = saturating_add(total_size, file.size_bytes);
    }
    contract::GameManifest manifest{
        contract::GameManifestPayload{
            1,
            contract::Product::Game,
            release.version,
            // The channel chosen now, not the one the release came from.
            loaded->update_channel,
            release.platform,
            release.architecture,
            release.updated_at_utc,
            loaded->update_base_url,
            std::move(files),
            release.executable_path,
            total_size,
        },
        contract::offline_manifest_signature(std::string(kOfflineSignature)),
    };

    // The plan runs from the installed version to that same version. It uses the manifest hash
    // stored for the release, not a hash of the manifest built here.
    contract::UpdatePlan plan =
        contract::new_update_plan(release.version, std::move(manifest), release.manifest_sha256.as_str());
    // Every manifest file goes to files_already_valid, sized in advance from the file count. This
    // function adds nothing to files_to_download.
    plan.files_already_valid.reserve(plan.manifest.payload.files.size());
    for (const auto& file : plan.manifest.payload.files) {
        plan.files_already_valid.push_back(contract::planned_file_from_manifest_file(file));
    }
    return contract::finalize_update_plan(std::move(plan));
}

}  // namespace zorvek::update
