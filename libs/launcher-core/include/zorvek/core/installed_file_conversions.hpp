#pragma once

// Conversions between the file entries of a game manifest and the rows of the installed files table.

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/installed_files.hpp"

namespace zorvek::core {

// The manifest entry that stands for an installed file in an offline manifest: its path, size, digest
// and executable flag; `relative_url` "offline/" followed by the path; not compressed; no previous digest
// and no permissions. The installed file's times and release version are not used.
contract::ManifestFile offline_manifest_file(const InstalledFile& file);

// The installed files row that records a manifest entry as installed: its path, size, digest and
// executable flag, `installed_at_utc` and `verified_at_utc` both `time`, and `release_version`. One write
// of the install state passes the same time to every file, so all its rows carry it.
InstalledFile installed_file_from_manifest_file(const contract::ManifestFile& file, const contract::UtcTimestamp& time,
                                                const contract::SemanticVersion& release_version);

}  // namespace zorvek::core
