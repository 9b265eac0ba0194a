// The documents of a staging folder: the plan and manifest copies, and the marker of a started apply.
#include <string>

#include "zorvek/common/file_read.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/contract/text_rules.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/staging_area.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

// Every rejection of a staged plan uses this Internal error with the "staging.read_plan"
// operation.
core::LauncherError invalid_staged_plan(std::string diagnostic) {
    return core::new_launcher_error_with_detail(core::ErrorKind::Internal, "Staged update plan is invalid.",
                                                std::move(diagnostic), false, "staging.read_plan");
}

// Why a plan that was read from an area's `plan.json` cannot be worked on in that area, or nothing. The
// resume downloads to and the rollback copies from paths the plan names, so each must be a safe relative
// path whose download and backup places stay inside the area.
std::optional<core::LauncherError> staged_plan_problem(const StagingArea& area, const contract::UpdatePlan& plan) {
    // A plan found in another operation's folder is rejected even when all its paths are
    // acceptable.
    if (plan.operation_id != area.operation_id) {
        return invalid_staged_plan("staged update plan operation id does not match its staging folder");
    }
    const fs::path downloads = core::normalize_path_lexically(area.downloads_path);
    const fs::path backups = core::normalize_path_lexically(area.backup_path);
    // Each path must pass the contract's relative-path rules. Then its download and backup places,
    // normalized lexically, must lie within the normalized downloads and backup folders of the
    // area.
    auto path_problem = [&](const std::string& path) -> std::optional<core::LauncherError> {
        if (auto valid = contract::validate_relative_path(path); !valid.ok()) {
            return core::with_source_message(invalid_staged_plan("staged update plan names an unsafe path"),
                                             contract::format_contract_error(valid.error()));
        }
        if (!core::path_is_within(core::normalize_path_lexically(staging_download_path(area, path)), downloads) ||
            !core::path_is_within(core::normalize_path_lexically(staging_backup_path(area, path)), backups)) {
            return invalid_staged_plan("staged update plan names a path outside its staging folder");
        }
        return std::nullopt;
    };
    // Files already valid are checked as well as files to download, and removed paths after them.
    // The first problem found is the one returned.
    for (const auto* files : {&plan.files_to_download, &plan.files_already_valid}) {
        for (const auto& file : *files) {
            if (auto problem = path_problem(file.path.as_str())) {
                return problem;
            }
        }
    }
    for (const auto& path : plan.managed_files_to_remove) {
        if (auto problem = path_problem(path.as_str())) {
            return problem;
        }
    }
    return std::nullopt;
}

}  // namespace

// The plan is written before the manifest, and each file is replaced atomically. If the plan write
// fails, the manifest is not written.
core::CoreResult<void> write_staged_documents(const StagingArea& area, const contract::UpdatePlan& plan) {
    // Streamed into their files: over a release of many files each text is tens of megabytes.
    ZORVEK_TRY(core::write_atomic_json(area.plan_path, json::Layout::Pretty,
                                       [&](json::Writer& writer) { contract::serialize_update_plan(writer, plan); }));
    return core::write_atomic_json(area.manifest_path, json::Layout::Pretty, [&](json::Writer& writer) {
        contract::serialize_game_manifest(writer, plan.manifest);
    });
}

// Folders are created before the documents are written. The returned StagedUpdate holds the same
// shared plan that was passed in.
core::CoreResult<StagedUpdate> stage_update(const core::RuntimePaths& paths, SharedUpdatePlan plan) {
    StagingArea area = staging_area_for_operation(paths, plan->operation_id);
    ZORVEK_TRY(create_staging_directory(area));
    ZORVEK_TRY(write_staged_documents(area, *plan));
    return StagedUpdate{std::move(area), std::move(plan)};
}

// The marker holds only the operation id and target version. The resume checks whether it exists
// as a regular file to tell a started apply from a plain download.
core::CoreResult<void> mark_apply_started(const StagingArea& area, const contract::UpdatePlan& plan) {
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    writer.begin_object();
    writer.key("operation_id");
    writer.string(plan.operation_id);
    writer.key("to_version");
    writer.string(plan.to_version.as_str());
    writer.end_object();
    // Written atomically, so the marker is either absent or whole.
    return core::write_atomic(area.apply_started_path, text);
}

core::CoreResult<contract::UpdatePlan> read_staged_plan(const StagingArea& area) {
    // Read with the manifest document size limit as its cap; a read failure is reported as a
    // filesystem error naming the plan path.
    auto bytes = read_whole_file(area.plan_path, contract::kMaxManifestDocumentBytes);
    if (!bytes.ok()) {
        return fail(core::with_source_message(
            core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                                 "failed to read staged plan: " + core::display_path(area.plan_path),
                                                 false, "staging.read_plan"),
            std::move(bytes).error().message));
    }
    auto plan = json::read_document(bytes.value(), contract::deserialize_update_plan);
    if (!plan.ok()) {
        return fail(core::with_source_message(invalid_staged_plan("failed to parse staged update plan"),
                                              json::format_error(plan.error())));
    }
    // A plan that parses but fails the path checks is rejected too, so every plan returned here
    // keeps its paths inside the area. The resume treats any failure here as an unreadable area to
    // remove.
    if (auto problem = staged_plan_problem(area, plan.value())) {
        return fail(std::move(*problem));
    }
    return std::move(plan).value();
}

}  // namespace zorvek::update
