/*
 * Empties the downloads and temp directories and deletes staging areas whose staged plan cannot be
 * read. Staging areas with a readable plan are kept. The counts of removed entries are returned
 * and serialized as a JSON object.
 */
#include "zorvek/update/clear_cache.hpp"

#include <string>
#include <system_error>

#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/update/staging_area.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

core::LauncherError cache_error(std::string diagnostic, std::string_view operation, const std::error_code& error) {
    return core::with_source_message(
        core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                             std::move(diagnostic), false, operation),
        error.message());
}

}  // namespace

core::CoreResult<std::uint64_t> empty_cache_directory(const fs::path& folder, std::string_view operation) {
    std::error_code error;
    // A folder that does not exist counts as zero entries removed. `symlink_status` examines a
    // link itself rather than its target.
    if (!fs::exists(fs::symlink_status(folder, error))) {
        return std::uint64_t{0};
    }
    fs::directory_iterator entries(folder, error);
    if (error) {
        return fail(cache_error("failed to list cache directory " + core::display_path(folder), operation, error));
    }
    std::uint64_t removed = 0;
    // An error from `increment` or `symlink_status` ends the loop and is reported after it.
    // Entries removed before the error stay removed.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) {
            break;
        }
        const fs::path entry = entries->path();
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            break;
        }
        // Only real directories are removed recursively; a link to a directory is removed as a
        // single entry. Each top-level entry counts once, so a folder holding 100 files adds 1.
        if (status.type() == fs::file_type::directory) {
            fs::remove_all(entry, error);
            if (error) {
                return fail(cache_error("failed to remove cache directory " + core::display_path(entry), operation, error));
            }
        } else {
            fs::remove(entry, error);
            if (error) {
                return fail(cache_error("failed to remove cache file " + core::display_path(entry), operation, error));
            }
        }
        ++removed;
    }
    // This reports an error that ended the iteration; removal failures have already returned
    // inside the loop.
    if (error) {
        return fail(cache_error("failed to inspect cache entry", operation, error));
    }
    return removed;
}

core::CoreResult<CacheCleanupResultDto> clear_cache(const UpdateService& service) {
    const core::RuntimePaths& paths = service.runtime_paths();
    CacheCleanupResultDto result;
    auto downloads = empty_cache_directory(paths.downloads_dir, "cache.downloads");
    if (!downloads.ok()) {
        return std::move(downloads).failure();
    }
    auto temp = empty_cache_directory(paths.temp_dir, "cache.temp");
    if (!temp.ok()) {
        return std::move(temp).failure();
    }
    // Downloads and temp entries are added together into one count.
    result.removed_download_entries = downloads.value() + temp.value();
    auto areas = list_staging_areas(paths);
    if (!areas.ok()) {
        return std::move(areas).failure();
    }
    for (const StagingArea& area : areas.value()) {
        // A staging area whose plan reads successfully is kept; only areas whose plan fails to
        // read are removed and counted.
        if (read_staged_plan(area).ok()) {
            continue;
        }
        ZORVEK_TRY(remove_staging_area(area.root));
        ++result.removed_staging_directories;
    }
    return result;
}

void write_cache_cleanup_result(json::Writer& writer, const CacheCleanupResultDto& result) {
    writer.begin_object();
    writer.key("removed_download_entries");
    writer.u64(result.removed_download_entries);
    writer.key("removed_staging_directories");
    writer.u64(result.removed_staging_directories);
    writer.end_object();
}

}  // namespace zorvek::update
