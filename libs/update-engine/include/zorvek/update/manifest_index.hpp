#pragma once

// The entries of a manifest found by their path, so that an operation over many files looks each one up
// in constant time instead of walking the whole file list for every file.

#include <string_view>
#include <unordered_map>

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/value_types.hpp"

namespace zorvek::update {

// Built once over a manifest that must outlive it unchanged: the index points into its file list. When a
// path appears more than once, the first entry counts.
class ManifestIndex {
public:
    explicit ManifestIndex(const contract::GameManifest& manifest);
    ManifestIndex(const ManifestIndex&) = delete;
    ManifestIndex& operator=(const ManifestIndex&) = delete;

    // The manifest entry whose path is exactly `path`; nullptr when there is none.
    const contract::ManifestFile* find(const contract::ManagedPath& path) const;

private:
    std::unordered_map<std::string_view, const contract::ManifestFile*> entries_;
};

}  // namespace zorvek::update
