/*
 * Lays out one staging folder per operation under the runtime staging directory, and creates,
 * lists and removes such folders. `staging_area_for_operation` derives every path from the
 * operation id alone, so listing rebuilds each area from its folder name. The download and backup
 * paths map a managed path into the area's downloads and backup folders piece by piece. Retiring
 * an area deletes its plan.json first and then the whole folder.
 */
#include "zorvek/update/staging_area.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/file_modes.hpp"

#include "zorvek/common/text.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

core::LauncherError staging_filesystem_error(std::string diagnostic, std::string_view operation,
                                             const std::error_code& error) {
    return core::with_source_message(
        core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                             std::move(diagnostic), false, operation),
        error.message());
}

// `base` with the pieces of a `/`-separated managed path appended, one component each.
fs::path append_managed_path(fs::path base, std::string_view managed_path) {
    // Splits at every '/'. For example, "a/b/c" appends "a", "b" and "c" as three components of
    // `base`.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = managed_path.find('/', start);
        base /= std::string(managed_path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                          : slash - start));
        if (slash == std::string_view::npos) {
            return base;
        }
        start = slash + 1;
    }
}

}  // namespace

// The id is used unchecked as the folder name; all other paths are fixed names under that folder.
StagingArea staging_area_for_operation(const core::RuntimePaths& paths, std::string_view operation_id) {
    StagingArea area;
    area.operation_id = std::string(operation_id);
    area.root = paths.staging_dir / area.operation_id;
    area.downloads_path = area.root / "downloads";
    area.apply_path = area.root / "apply";
    area.backup_path = area.root / "backup";
    area.manifest_path = area.root / "manifest.json";
    area.plan_path = area.root / "plan.json";
    area.apply_started_path = area.root / "apply-started.json";
    return area;
}

core::CoreResult<void> create_staging_directory(const StagingArea& area) {
    // The root is created first, then its three subfolders. The first failure stops the loop,
    // leaving any folders already made.
    for (const fs::path* folder : {&area.root, &area.downloads_path, &area.apply_path, &area.backup_path}) {
        const std::error_code error = core::make_directories(*folder);
        if (error) {
            return fail(staging_filesystem_error("failed to create staging directory: " + core::display_path(*folder),
                                                 "staging.create", error));
        }
    }
    return {};
}

fs::path staging_download_path(const StagingArea& area, std::string_view managed_path) {
    return append_managed_path(area.downloads_path, managed_path);
}

fs::path staging_backup_path(const StagingArea& area, std::string_view managed_path) {
    return append_managed_path(area.backup_path, managed_path);
}

core::CoreResult<void> remove_staging_area(const fs::path& root) {
    std::error_code error;
    fs::remove_all(root, error);
    // A root that is already gone counts as removed, so removing an area twice succeeds.
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail(staging_filesystem_error("failed to remove staging directory: " + core::display_path(root),
                                             "staging.remove", error));
    }
    return {};
}

core::CoreResult<void> retire_staging_area(const StagingArea& area) {
    // Once plan.json is gone, read_staged_plan fails for this area. An interrupted removal is then
    // seen at the next resume as unreadable and removed outright, not rolled back or finished
    // again.
    if (::unlink(area.plan_path.c_str()) == 0) {
        // Best effort: should the flush fail, the removal below still goes ahead.
        (void)core::sync_directory(area.root, "staging.remove");
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return fail(staging_filesystem_error("failed to remove staging directory: " + core::display_path(area.root),
                                             "staging.remove", std::error_code(errno, std::system_category())));
    }
    return remove_staging_area(area.root);
}

core::CoreResult<std::vector<StagingArea>> list_staging_areas(const core::RuntimePaths& paths) {
    std::vector<StagingArea> areas;
    std::error_code error;
    const fs::file_status staging = fs::status(paths.staging_dir, error);
    // A staging directory that is missing or cannot be examined yields an empty list rather than a
    // failure.
    if (error || !fs::exists(staging)) {
        return areas;
    }
    fs::directory_iterator entries(paths.staging_dir, error);
    if (error) {
        return fail(staging_filesystem_error("failed to list staging directory: " + core::display_path(paths.staging_dir),
                                             "staging.list", error));
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) {
            break;
        }
        // The entry itself, never what a link names: a link to a folder is not a staging folder.
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            break;
        }
        const std::string name = entries->path().filename().native();
        // Non-directories and folder names that are not valid UTF-8 are skipped.
        if (status.type() != fs::file_type::directory || !is_valid_utf8(name)) {
            continue;
        }
        areas.push_back(staging_area_for_operation(paths, name));
    }
    // An error from advancing or from reading an entry's status fails the whole listing, and the
    // areas gathered so far are dropped.
    if (error) {
        return fail(staging_filesystem_error("failed to read staging entry", "staging.list", error));
    }
    return areas;
}

}  // namespace zorvek::update
