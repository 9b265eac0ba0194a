#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::contract {

// One file of an update plan, copied from its manifest entry.
struct PlannedFile {
    ManagedPath path;
    std::uint64_t size_bytes = 0;
    // Lower case when made from a manifest; taken unchanged when read.
    std::string sha256;
    std::string relative_url;
    bool executable = false;

    friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

// What an update will download, keep and remove, measured against the installation on disk; staged as
// plan.json.
struct UpdatePlan {
    std::string operation_id;
    std::optional<SemanticVersion> from_version;
    SemanticVersion to_version;
    std::vector<PlannedFile> files_to_download;
    std::vector<PlannedFile> files_already_valid;
    std::vector<ManagedPath> managed_files_to_remove;
    std::uint64_t total_download_bytes = 0;
    std::uint64_t required_disk_bytes = 0;
    ManagedPath executable_path;
    bool update_required = false;
    std::string reason;
    GameManifest manifest;
    std::string manifest_sha256;

    friend bool operator==(const UpdatePlan&, const UpdatePlan&) = default;
};

// A plan with a new random operation id, the manifest's version and executable path, empty lists, zero
// totals and the placeholder reason "No update plan has been evaluated yet.".
UpdatePlan new_update_plan(std::optional<SemanticVersion> from_version, GameManifest manifest,
                           std::string manifest_sha256);

// Derives the totals, the flag and the reason from the filled lists; every other field stays as it was.
UpdatePlan finalize_update_plan(UpdatePlan plan);

PlannedFile planned_file_from_manifest_file(const ManifestFile& file);

// The signature block of an offline manifest: algorithm "ed25519", the given text, no key id.
ManifestSignature offline_manifest_signature(std::string signature);

// Writers: members in declared order, absent values as null, the manifest in the enclosing layout.
void serialize_update_plan(json::Writer& writer, const UpdatePlan& plan);
void serialize_planned_file(json::Writer& writer, const PlannedFile& file);

// Readers: the object form (any member order, unknown members skipped) or the array of the values.
json::Result<UpdatePlan> deserialize_update_plan(json::Source& source);
json::Result<PlannedFile> deserialize_planned_file(json::Source& source);

}  // namespace zorvek::contract
