/*
 * Maps each manifest file's path to a pointer into that manifest, which must outlive the index.
 * When paths repeat, the first entry wins, and find returns null when a path is absent.
 */
#include "zorvek/update/manifest_index.hpp"

namespace zorvek::update {

ManifestIndex::ManifestIndex(const contract::GameManifest& manifest) {
    const auto& files = manifest.payload.files;
    entries_.reserve(files.size());
    for (const auto& entry : files) {
        entries_.try_emplace(entry.path.as_str(), &entry);
    }
}

const contract::ManifestFile* ManifestIndex::find(const contract::ManagedPath& path) const {
    const auto found = entries_.find(path.as_str());
    return found == entries_.end() ? nullptr : found->second;
}

}  // namespace zorvek::update
