#include <algorithm>
#include <future>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "zorvek/contract/text_rules.hpp"
#include "zorvek/update/compare_versions.hpp"
#include "zorvek/update/installed_file_checks.hpp"
#include "zorvek/update/update_planning.hpp"

namespace zorvek::update {

core::LauncherError installed_path_error(const contract::ContractError& error) {
    return core::new_launcher_error_with_detail(core::ErrorKind::ManifestValidation, "Installed file path is invalid.",
                                                contract::format_contract_error(error), false,
                                                "plan.installed_path");
}

namespace {

// check_manifest_files_on_disk started on a thread of its own, the caller going on meanwhile; the result's
// get() waits for it. When no thread can be started the check runs on the caller's thread at get().
std::future<core::CoreResult<std::vector<bool>>> check_manifest_files_on_disk_in_background(
    const core::RuntimePaths& paths, std::span<const contract::ManifestFile> files,
    const std::optional<CancellationWatch>& cancellation) {
    const auto check = [&paths, files, &cancellation] {
        return check_manifest_files_on_disk(paths, files, cancellation);
    };
    try {
        return std::async(std::launch::async, check);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, check);
    }
}

}  // namespace

core::CoreResult<contract::UpdatePlan> plan_update(const core::RuntimePaths& paths,
                                                   const core::LauncherDatabase& database,
                                                   contract::GameManifest manifest, std::string manifest_sha256,
                                                   const contract::LatestReleasePointer& pointer,
                                                   const std::optional<CancellationWatch>& cancellation) {
    auto installed = database.get_installed_release();
    if (!installed.ok()) {
        return std::move(installed).failure();
    }

    const contract::SemanticVersion& target_version = manifest.payload.game_version;
    if (pointer.latest_version.as_str() != target_version.as_str()) {
        return fail(core::new_launcher_error(core::ErrorKind::ManifestValidation, "Update metadata is inconsistent.",
                                             "latest pointer version differs from manifest version", false,
                                             "plan.latest_pointer"));
    }

    std::optional<contract::SemanticVersion> from_version;
    if (installed.value()) {
        const contract::SemanticVersion& installed_version = installed.value()->version;
        auto newer = compare_versions(installed_version.as_str(), target_version.as_str());
        if (!newer.ok()) {
            return std::move(newer).failure();
        }
        if (newer.value()) {
            return fail(core::new_launcher_error(core::ErrorKind::UpdatePlanning,
                                                 "Installed game version is newer than the update server release.",
                                                 "version downgrade is rejected by default", false, "plan.downgrade"));
        }
        from_version = installed_version;
    }

    // Every file that exists is hashed in full: the decision rests on the disk alone. The files are
    // hashed while the installed rows are read on this thread (the only one that touches the database);
    // a failure to read the rows still comes first.
    auto on_disk_result = check_manifest_files_on_disk_in_background(paths, manifest.payload.files, cancellation);
    auto installed_files = database.list_installed_file_sizes();
    auto on_disk = on_disk_result.get();
    if (!installed_files.ok()) {
        return std::move(installed_files).failure();
    }
    if (!on_disk.ok()) {
        return std::move(on_disk).failure();
    }

    contract::UpdatePlan plan = contract::new_update_plan(std::move(from_version), std::move(manifest),
                                                          std::move(manifest_sha256));
    const auto& manifest_files = plan.manifest.payload.files;

    // Installed rows by path and the manifest's paths; paths compare as exact bytes.
    std::unordered_map<std::string_view, std::uint64_t> installed_sizes;
    installed_sizes.reserve(installed_files->size());
    for (const auto& file : installed_files.value()) {
        installed_sizes.emplace(file.path.as_str(), file.size_bytes);
    }
    // Only an installed row can be missing from the manifest: without rows (nothing installed yet) the
    // manifest's paths need no set.
    std::unordered_set<std::string_view> manifest_paths;
    if (!installed_files->empty()) {
        manifest_paths.reserve(manifest_files.size());
        for (const auto& file : manifest_files) {
            manifest_paths.insert(file.path.as_str());
        }
    }

    const auto valid_count =
        static_cast<std::size_t>(std::count(on_disk.value().begin(), on_disk.value().end(), true));
    plan.files_already_valid.reserve(valid_count);
    plan.files_to_download.reserve(manifest_files.size() - valid_count);
    std::uint64_t backup_bytes = 0;
    for (std::size_t i = 0; i < manifest_files.size(); ++i) {
        auto planned = contract::planned_file_from_manifest_file(manifest_files[i]);
        if (on_disk.value()[i]) {
            plan.files_already_valid.push_back(std::move(planned));
            continue;
        }
        if (const auto row = installed_sizes.find(manifest_files[i].path.as_str()); row != installed_sizes.end()) {
            backup_bytes = saturating_add(backup_bytes, row->second);
        }
        plan.files_to_download.push_back(std::move(planned));
    }

    // Rows come ordered by the bytes of their paths, which is the order of removal.
    for (const auto& file : installed_files.value()) {
        if (manifest_paths.count(file.path.as_str()) != 0) {
            continue;
        }
        if (auto rule = contract::validate_relative_path(file.path.as_str()); !rule.ok()) {
            return fail(installed_path_error(rule.error()));
        }
        backup_bytes = saturating_add(backup_bytes, file.size_bytes);
        plan.managed_files_to_remove.push_back(file.path);
    }

    plan = contract::finalize_update_plan(std::move(plan));
    plan.required_disk_bytes = saturating_add(plan.total_download_bytes, backup_bytes);
    return plan;
}

}  // namespace zorvek::update
