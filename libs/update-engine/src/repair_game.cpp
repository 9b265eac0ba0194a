/*
 * Repairs the installed release in place. It fetches that release's manifest and signature from
 * the server, verifies both, and requires the manifest's hash to equal the one stored at install
 * time. Each recorded file is then checked against the manifest. Damaged files are downloaded and
 * copied in, and executables that lost their run permission get it back. All changes are made
 * durable before the install state and the repair history row record the result. The state machine
 * sees RepairStarted first, then RepairSucceeded or RepairFailed, and a failure after the history
 * row exists also marks that row failed.
 */
#include "zorvek/update/repair_game.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "zorvek/contract/document_limits.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/core/repair_history.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/clones.hpp"
#include "zorvek/update/download_update.hpp"
#include "zorvek/update/manifest_compatibility.hpp"
#include "zorvek/update/manifest_index.hpp"
#include "zorvek/update/operation_frame.hpp"
#include "zorvek/update/service_http_client.hpp"
#include "zorvek/update/update_http_requests.hpp"
#include "zorvek/update/update_key.hpp"
#include "zorvek/update/update_urls.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

// Every error built here has kind Repair.
core::LauncherError repair_error(std::string_view user_message, std::string_view diagnostic,
                                 std::string_view operation) {
    return core::new_launcher_error(core::ErrorKind::Repair, user_message, diagnostic, false, operation);
}

// The manifest of `version` as the server gives it, trusted, with the bytes it was read from.
struct FetchedManifest {
    // The exact bytes as received; they are hashed later and compared with the hash stored for the
    // installed release.
    std::string bytes;
    contract::GameManifest manifest;
};

// What every step of the repair watches: the service's flag, with the repair's operation code.
CancellationWatch repair_cancellation(const UpdateService& service) {
    return CancellationWatch{service.cancellation(), std::string(kRepairCancelOperation)};
}

// Steps run in order: client, manifest URL, manifest download, parse, compatibility check,
// detached signature download, then signature check against the configured key. The first failure
// is returned.
core::CoreResult<FetchedManifest> fetch_release_manifest(const UpdateService& service, std::string_view version) {
    auto client = update_http_client(service);
    if (!client.ok()) {
        return std::move(client).failure();
    }
    // Attaching the repair's watch lets a cancel stop the manifest and signature requests.
    client->cancellation = repair_cancellation(service);
    auto manifest_url = release_manifest_url(client.value(), version);
    if (!manifest_url.ok()) {
        return std::move(manifest_url).failure();
    }
    auto bytes = http_get_manifest(client.value(), manifest_url.value());
    if (!bytes.ok()) {
        return std::move(bytes).failure();
    }
    auto manifest = core::parse_game_manifest(bytes.value());
    if (!manifest.ok()) {
        return std::move(manifest).failure();
    }
    // Compatibility is checked before the signature is fetched, so an incompatible manifest costs
    // no second request.
    ZORVEK_TRY(check_manifest_compatibility(service, manifest.value()));
    auto signature_url = detached_signature_url(client.value(), manifest_url.value());
    if (!signature_url.ok()) {
        return std::move(signature_url).failure();
    }
    // The signature body is capped at kMaxSignatureDocumentBytes.
    auto signature = http_get_text(client.value(), signature_url.value(), contract::kMaxSignatureDocumentBytes);
    if (!signature.ok()) {
        return std::move(signature).failure();
    }
    ZORVEK_TRY(verify_with_configured_key(service, manifest.value(), signature.value()));
    return FetchedManifest{std::move(bytes).value(), std::move(manifest).value()};
}

// A repair restores the installed release; while an update to another one waits, its apply is what puts
// the files right, so the repair waits for it.
core::CoreResult<void> check_waiting_plan_is_a_repair(const UpdateService& service) {
    auto installed = service.database().get_installed_release();
    if (!installed.ok()) {
        return std::move(installed).failure();
    }
    const auto& plan = service.current_plan();
    // Allowed only when a plan is waiting, a release is installed, and the plan targets the
    // installed version. For example, installed 1.2.0 with a plan to 1.2.0 passes, while a plan to
    // 1.3.0 is refused.
    if (plan && installed.value() && plan->to_version.as_str() == installed.value()->version.as_str()) {
        return {};
    }
    std::string diagnostic = "repair refused: pending update to ";
    // For example: "repair refused: pending update to 1.3.0, installed 1.2.0".
    diagnostic += plan ? plan->to_version.as_str() : std::string("an unknown version");
    diagnostic += installed.value() ? ", installed " + std::string(installed.value()->version.as_str())
                                    : std::string(", nothing installed");
    return fail(core::new_launcher_error(core::ErrorKind::UpdatePlanning,
                                         "The pending update must be installed before a repair.", diagnostic, false,
                                         kRepairWaitsForUpdateOperation));
}

// Whether the file at `path` is a regular file that lacks a run permission of an executable game file.
bool missing_run_permission(const fs::path& path) {
    struct stat info {};
    // A failed lstat, a symlink or a non-regular file all give false, so no mode is ever changed
    // on them.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && core::lacks_run_permission(info.st_mode);
}

}  // namespace

// Builds the repair plan without changing anything on disk. Damaged files go to the download list,
// and intact executables without their run permission go to modes_to_restore.
core::CoreResult<RepairPlan> plan_repair(const UpdateService& service, const core::InstalledRelease& release,
                                         const std::vector<core::InstalledFile>& files) {
    auto fetched = fetch_release_manifest(service, release.version.as_str());
    if (!fetched.ok()) {
        return std::move(fetched).failure();
    }
    std::string digest = core::sha256_hex(fetched->bytes);
    // A manifest on the server that differs from the installed one stops the repair, instead of
    // repairing toward other content.
    if (digest != release.manifest_sha256.as_str()) {
        return fail(core::new_launcher_error(core::ErrorKind::ManifestValidation,
                                             "Installed release metadata changed on the update server.",
                                             "stored manifest hash does not match fetched release manifest", false,
                                             "repair.manifest_hash"));
    }
    // A plan from the installed version to that same version, with no modes to restore yet.
    RepairPlan repair{contract::new_update_plan(release.version, std::move(fetched->manifest), std::move(digest)), {}};
    const ManifestIndex manifest(repair.downloads.manifest);
    const CancellationWatch cancellation = repair_cancellation(service);
    core::FileHasher hasher = cancellation.hasher();
    for (const auto& file : files) {
        // Cancellation is checked before each file, so a long check stops between files.
        ZORVEK_TRY(cancellation.check());
        const contract::ManifestFile* entry = manifest.find(file.path);
        // A recorded file that is missing from the manifest is an error, not a file to remove.
        if (entry == nullptr) {
            return fail(repair_error("Installed file is not present in release manifest.",
                                     "database contains managed file absent from installed manifest",
                                     "repair.manifest"));
        }
        auto game = core::managed_game_path(service.runtime_paths(), file.path);
        if (!game.ok()) {
            return std::move(game).failure();
        }
        auto intact = core::check_installed_file(game.value(), entry->size_bytes, entry->sha256, hasher);
        if (!intact.ok()) {
            return std::move(intact).failure();
        }
        // A damaged file is downloaded again, and its permission comes with the fresh copy. An
        // intact non-executable file needs nothing.
        if (!intact.value()) {
            repair.downloads.files_to_download.push_back(contract::planned_file_from_manifest_file(*entry));
        } else if (entry->executable && missing_run_permission(game.value())) {
            repair.modes_to_restore.push_back(contract::planned_file_from_manifest_file(*entry));
        }
    }
    // Finalized only after the download list is complete.
    repair.downloads = contract::finalize_update_plan(std::move(repair.downloads));
    return repair;
}

namespace {

// Gives each file of `files` its run permission back in place, through `changes`, and counts it in
// `restored`. A file whose mode this user may not change (another user's copy in the game folder) cannot
// be put right in place: it joins the files of `downloads` (in the order of the recorded files, as the plan
// keeps them), to be fetched and replaced as a damaged one is.
core::CoreResult<void> restore_run_permissions(const UpdateService& service,
                                               const std::vector<contract::PlannedFile>& files,
                                               contract::UpdatePlan& downloads, core::DurableCopyBatch& changes,
                                               std::uint64_t& restored) {
    auto& download_files = downloads.files_to_download;
    // The size before this loop shows afterwards whether any file was added.
    const std::size_t damaged = download_files.size();
    for (const auto& file : files) {
        auto game = core::managed_game_path(service.runtime_paths(), file.path);
        if (!game.ok()) {
            return std::move(game).failure();
        }
        auto changed = changes.set_mode(game.value(), core::game_file_mode(true));
        if (!changed.ok()) {
            return std::move(changed).failure();
        }
        // Any outcome other than Set sends the file to the download list.
        if (changed.value() == core::ModeChange::Set) {
            ++restored;
        } else {
            download_files.push_back(file);
        }
    }
    // With nothing added, the plan is already in order and finalized, so it is left as is.
    if (download_files.size() == damaged) {
        return {};
    }
    // The plan keeps files ordered by path bytes, and stable_sort merges the added files into that
    // order. For example, damaged "a" and "c" plus added "b" give a, b, c.
    std::stable_sort(download_files.begin(), download_files.end(), [](const contract::PlannedFile& left,
                                                                      const contract::PlannedFile& right) {
        return left.path.as_str() < right.path.as_str();
    });
    // Finalized again because the download list changed.
    downloads = contract::finalize_update_plan(std::move(downloads));
    return {};
}

core::CoreResult<void> run_repair(UpdateService& service) {
    // The operation must be admitted before any check or state change.
    auto guard = service.begin_operation("repair", "repair");
    if (!guard.ok()) {
        return std::move(guard).failure();
    }
    // Only in UpdateRequired is there a waiting plan that could conflict with the repair.
    if (service.state_machine().state() == core::LauncherState::UpdateRequired) {
        ZORVEK_TRY(check_waiting_plan_is_a_repair(service));
    }
    // RepairStarted is sent before any work. Every failure after this point sends RepairFailed.
    if (auto started = service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::RepairStarted));
        !started.ok()) {
        return std::move(started).failure();
    }

    const core::LauncherDatabase database = service.database();
    // Set only once the history row is inserted. An earlier failure leaves no row to finish.
    std::optional<std::string> row_id;
    std::uint64_t files_checked = 0;
    std::uint64_t files_repaired = 0;
    // Invoked immediately, returning the first error of the repair body.
    auto repaired = [&]() -> core::CoreResult<void> {
        ZORVEK_TRY(service.game_activity_preflight("repair.preflight"));
        auto release = database.get_installed_release();
        if (!release.ok()) {
            return std::move(release).failure();
        }
        if (!release.value()) {
            return fail(repair_error("No installed game release was found.", "repair requires an installed release",
                                     "repair.release"));
        }
        auto files = database.list_installed_files();
        if (!files.ok()) {
            return std::move(files).failure();
        }
        auto planned = plan_repair(service, *release.value(), files.value());
        if (!planned.ok()) {
            return std::move(planned).failure();
        }
        // The row is inserted only after planning succeeds, so failures while fetching or checking
        // leave no history.
        core::RepairHistoryRecord row = core::new_repair_history_record(release.value()->version);
        ZORVEK_TRY(database.insert_repair_history(row));
        row_id = row.id;
        // Counts every recorded file, not only the ones that needed work.
        files_checked = files->size();

        // The modes restored and the files copied, flushed together.
        core::DurableCopyBatch changes;
        // Modes are restored before the download, because files whose mode cannot be changed join
        // the download list here.
        ZORVEK_TRY(restore_run_permissions(service, planned->modes_to_restore, planned->downloads, changes,
                                           files_repaired));
        const SharedUpdatePlan plan = std::make_shared<const contract::UpdatePlan>(std::move(planned->downloads));
        std::optional<StagedUpdate> staged;
        // With nothing to download, no staging area is used and the install state is not
        // rewritten.
        if (!plan->files_to_download.empty()) {
            // The repair has cleared the flag where it began: a cancel since then ends the download too.
            auto downloaded = stage_and_download(service, plan, {}, EarlierCancel::Keep);
            if (!downloaded.ok()) {
                return std::move(downloaded).failure();
            }
            staged = std::move(downloaded).value();
            const ManifestIndex manifest(plan->manifest);
            const CancellationWatch cancellation = repair_cancellation(service);
            core::FileHasher hasher = cancellation.hasher();
            for (const auto& file : plan->files_to_download) {
                ZORVEK_TRY(cancellation.check());
                const contract::ManifestFile* entry = manifest.find(file.path);
                if (entry == nullptr) {
                    return fail(repair_error("Repair plan is invalid.", "repair file is absent from manifest",
                                             "repair.copy"));
                }
                auto game = core::managed_game_path(service.runtime_paths(), file.path);
                if (!game.ok()) {
                    return std::move(game).failure();
                }
                const auto download = staging_download_path(staged->staging, file.path.as_str());
                // Each staged file must match the manifest's hash and size before it replaces the
                // game file.
                ZORVEK_TRY(core::verify_downloaded_file(download, entry->sha256, entry->size_bytes, hasher));
                // Placed through the batch; it is not durable until make_durable below.
                auto copied = changes.place(download, game.value());
                if (!copied.ok()) {
                    return std::move(copied).failure();
                }
                ++files_repaired;
            }
        }
        // The restored modes and the repaired files are on disk before the database says they are installed
        // and the row says they are repaired.
        ZORVEK_TRY(changes.make_durable());
        // Install state is written and staging retired only when a download took place.
        if (staged) {
            ZORVEK_TRY(write_install_state(service, *plan));
            ZORVEK_TRY(retire_staging_area(staged->staging));
        }
        // Success closes the row with "repaired", no error, and the two counts.
        return database.finish_repair_history(*row_id, "repaired", nullptr, files_checked, files_repaired);
    }();
    // The RepairFailed transition result is ignored. The row keeps the counts reached before the
    // failure. If closing the row fails, that error is returned in place of the repair error.
    if (!repaired.ok()) {
        (void)service.state_machine().transition(
            core::LauncherEvent::with_error(core::LauncherEventKind::RepairFailed, clone_launcher_error(repaired.error())));
        if (row_id) {
            if (auto finished = database.finish_repair_history(*row_id, "failed", &repaired.error(), files_checked,
                                                               files_repaired);
                !finished.ok()) {
                return std::move(finished).failure();
            }
        }
        return repaired;
    }
    if (auto succeeded = service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::RepairSucceeded));
        !succeeded.ok()) {
        return std::move(succeeded).failure();
    }
    return {};
}

}  // namespace

// The repair runs inside run_engine_operation.
core::CoreResult<void> repair_game(UpdateService& service) {
    return run_engine_operation(service, [&service] { return run_repair(service); });
}

}  // namespace zorvek::update
