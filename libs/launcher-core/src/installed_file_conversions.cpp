/*
 * Converts between installed-file records and manifest file entries, carrying path, size, hash and
 * executable flag across in both directions.
 */
#include "zorvek/core/installed_file_conversions.hpp"

namespace zorvek::core {

contract::ManifestFile offline_manifest_file(const InstalledFile& file) {
    return contract::ManifestFile{
        file.path,
        file.size_bytes,
        file.sha256,
        file.executable,
        false,
        "offline/" + file.path.as_str(),
        std::nullopt,
        std::nullopt,
    };
}

InstalledFile installed_file_from_manifest_file(const contract::ManifestFile& file, const contract::UtcTimestamp& time,
                                                const contract::SemanticVersion& release_version) {
    // The one time given fills both the installed and the verified timestamps of the new record.
    return InstalledFile{file.path, file.size_bytes, file.sha256, file.executable, time, time, release_version};
}

}  // namespace zorvek::core
