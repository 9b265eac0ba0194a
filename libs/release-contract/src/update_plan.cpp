/*
 * Builds, completes and moves update plans to and from JSON. new_update_plan makes an unevaluated
 * plan from a manifest, with empty file lists. finalize_update_plan derives the totals, the
 * update_required flag and the reason from whatever lists the plan holds, so it has to run again
 * after those lists change. serialize_update_plan and deserialize_update_plan use the same
 * thirteen keys and embed the full game manifest, and planned files travel as five-key objects.
 */
#include "zorvek/contract/update_plan.hpp"

#include <utility>

#include "zorvek/contract/json_values.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"
#include "record_lists.hpp"

namespace zorvek::contract {


UpdatePlan new_update_plan(std::optional<SemanticVersion> from_version, GameManifest manifest,
                           std::string manifest_sha256) {
    // Copied out before manifest is moved into the plan below, so neither read touches a
    // moved-from object.
    SemanticVersion to_version = manifest.payload.game_version;
    ManagedPath executable_path = manifest.payload.executable_path;
    // Lists start empty, byte counts at zero and update_required false with a placeholder reason,
    // until finalize_update_plan recomputes them.
    return UpdatePlan{
        new_uuid_v4(),
        std::move(from_version),
        std::move(to_version),
        {},
        {},
        {},
        0,
        0,
        std::move(executable_path),
        false,
        "No update plan has been evaluated yet.",
        std::move(manifest),
        std::move(manifest_sha256),
    };
}

UpdatePlan finalize_update_plan(UpdatePlan plan) {
    std::uint64_t total = 0;
    // Only files to download count; files already valid add nothing.
    for (const auto& file : plan.files_to_download) {
        total += file.size_bytes;
    }
    // Downloads of 100 and 50 bytes plus one file to remove give 150 download bytes and 151
    // required bytes.
    plan.total_download_bytes = total;
    // One byte per file to remove, not the sizes of those files.
    plan.required_disk_bytes = total + plan.managed_files_to_remove.size();
    // An update is needed when there is anything to fetch or remove, when no version is installed,
    // or when the installed version text differs from the target. Versions are compared as exact
    // text, so "1.0.0" and "1.0.0+b" differ, while "1.0.0" to "1.0.0" with empty lists gives false
    // and the "already valid" reason.
    plan.update_required = !plan.files_to_download.empty() || !plan.managed_files_to_remove.empty() ||
                           !plan.from_version || plan.from_version->as_str() != plan.to_version.as_str();
    plan.reason = plan.update_required ? "Update to " + plan.to_version.as_str() + " is required."
                                       : "Installed version " + plan.to_version.as_str() + " is already valid.";
    return plan;
}

PlannedFile planned_file_from_manifest_file(const ManifestFile& file) {
    // The hash is stored as plain text taken from the manifest's sha256 value.
    return PlannedFile{file.path, file.size_bytes, file.sha256.as_str(), file.relative_url, file.executable};
}

// Fixes the algorithm to ed25519 and leaves key_id empty, which validate_manifest_signature
// accepts as long as the signature text passes its own rules.
ManifestSignature offline_manifest_signature(std::string signature) {
    return ManifestSignature{"ed25519", std::move(signature), std::nullopt};
}

void serialize_planned_file(json::Writer& writer, const PlannedFile& file) {
    writer.begin_object();
    writer.key("path");
    writer.string(file.path.as_str());
    writer.key("size_bytes");
    writer.u64(file.size_bytes);
    writer.key("sha256");
    writer.string(file.sha256);
    writer.key("relative_url");
    writer.string(file.relative_url);
    writer.key("executable");
    writer.boolean(file.executable);
    writer.end_object();
}

void serialize_update_plan(json::Writer& writer, const UpdatePlan& plan) {
    writer.begin_object();
    writer.key("operation_id");
    writer.string(plan.operation_id);
    writer.key("from_version");
    // A missing installed version is written as null.
    if (plan.from_version) {
        writer.string(plan.from_version->as_str());
    } else {
        writer.null();
    }
    writer.key("to_version");
    writer.string(plan.to_version.as_str());
    writer.key("files_to_download");
    writer.begin_array();
    for (const auto& file : plan.files_to_download) {
        serialize_planned_file(writer, file);
    }
    writer.end_array();
    writer.key("files_already_valid");
    writer.begin_array();
    for (const auto& file : plan.files_already_valid) {
        serialize_planned_file(writer, file);
    }
    writer.end_array();
    writer.key("managed_files_to_remove");
    writer.begin_array();
    for (const auto& path : plan.managed_files_to_remove) {
        writer.string(path.as_str());
    }
    writer.end_array();
    writer.key("total_download_bytes");
    writer.u64(plan.total_download_bytes);
    writer.key("required_disk_bytes");
    writer.u64(plan.required_disk_bytes);
    writer.key("executable_path");
    writer.string(plan.executable_path.as_str());
    writer.key("update_required");
    writer.boolean(plan.update_required);
    writer.key("reason");
    writer.string(plan.reason);
    writer.key("manifest");
    // The whole manifest is written inside the plan, followed by its hash text.
    serialize_game_manifest(writer, plan.manifest);
    writer.key("manifest_sha256");
    writer.string(plan.manifest_sha256);
    writer.end_object();
}

json::Result<PlannedFile> deserialize_planned_file(json::Source& source) {
    std::optional<ManagedPath> path;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> sha256;
    std::optional<std::string> relative_url;
    std::optional<bool> executable;
    using json::Presence;
    // All five keys are required; path goes through read_json_managed_path rather than a plain
    // string reader.
    const json::Field fields[] = {
        {"path", Presence::Required, json::into(path, read_json_managed_path)},
        {"size_bytes", Presence::Required, json::into(size_bytes, read_json_u64)},
        {"sha256", Presence::Required, json::into(sha256, json::read_string)},
        {"relative_url", Presence::Required, json::into(relative_url, json::read_string)},
        {"executable", Presence::Required, json::into(executable, json::read_bool)},
    };
    ZORVEK_TRY(json::read_record(source, "PlannedFile", fields));
    return PlannedFile{std::move(*path), *size_bytes, std::move(*sha256), std::move(*relative_url), *executable};
}

json::Result<UpdatePlan> deserialize_update_plan(json::Source& source) {
    std::optional<std::string> operation_id;
    std::optional<SemanticVersion> from_version;
    std::optional<SemanticVersion> to_version;
    std::optional<std::vector<PlannedFile>> files_to_download;
    std::optional<std::vector<PlannedFile>> files_already_valid;
    std::optional<std::vector<ManagedPath>> managed_files_to_remove;
    std::optional<std::uint64_t> total_download_bytes;
    std::optional<std::uint64_t> required_disk_bytes;
    std::optional<ManagedPath> executable_path;
    std::optional<bool> update_required;
    std::optional<std::string> reason;
    std::optional<GameManifest> manifest;
    std::optional<std::string> manifest_sha256;
    using json::Presence;
    // from_version is the only key that may be missing; the lists are read element by element
    // through read_list.
    const json::Field fields[] = {
        {"operation_id", Presence::Required, json::into(operation_id, json::read_string)},
        {"from_version", Presence::Optional, json::into(from_version, read_json_semantic_version)},
        {"to_version", Presence::Required, json::into(to_version, read_json_semantic_version)},
        {"files_to_download", Presence::Required,
         json::into(files_to_download, read_list(deserialize_planned_file))},
        {"files_already_valid", Presence::Required,
         json::into(files_already_valid, read_list(deserialize_planned_file))},
        {"managed_files_to_remove", Presence::Required,
         json::into(managed_files_to_remove, read_list(read_json_managed_path))},
        {"total_download_bytes", Presence::Required, json::into(total_download_bytes, read_json_u64)},
        {"required_disk_bytes", Presence::Required, json::into(required_disk_bytes, read_json_u64)},
        {"executable_path", Presence::Required, json::into(executable_path, read_json_managed_path)},
        {"update_required", Presence::Required, json::into(update_required, json::read_bool)},
        {"reason", Presence::Required, json::into(reason, json::read_string)},
        {"manifest", Presence::Required, json::into(manifest, deserialize_game_manifest)},
        {"manifest_sha256", Presence::Required, json::into(manifest_sha256, json::read_string)},
    };
    ZORVEK_TRY(json::read_record(source, "UpdatePlan", fields));
    // The totals, the flag and the reason are taken as stored, not recomputed by
    // finalize_update_plan.
    return UpdatePlan{
        std::move(*operation_id),
        std::move(from_version),
        std::move(*to_version),
        std::move(*files_to_download),
        std::move(*files_already_valid),
        std::move(*managed_files_to_remove),
        *total_download_bytes,
        *required_disk_bytes,
        std::move(*executable_path),
        *update_required,
        std::move(*reason),
        std::move(*manifest),
        std::move(*manifest_sha256),
    };
}

}  // namespace zorvek::contract
