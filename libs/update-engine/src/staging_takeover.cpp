/*
 * Moves downloaded data from earlier staging areas into a newly staged one, so that matching files
 * need not be fetched again. It considers only other areas that have no apply marker and have a
 * readable plan. A file planned in both with the same path, size and hash has its complete or
 * partial download moved across. The earlier area is then removed.
 */
#include "zorvek/update/staging_takeover.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/update/partial_download.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

// The length of a regular file at `path` itself (a link is not one), or none.
std::optional<std::uint64_t> regular_file_length(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool exists_entry(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Parent folders are created first because rename does not create them. The file is moved, not
// copied, and a failure reports the errno text.
core::CoreResult<void> move_file(const fs::path& from, const fs::path& to) {
    ZORVEK_TRY(core::create_parent_directories(to));
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fail(core::with_source_message(
            core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                                 "failed to take over downloaded file " + core::display_path(from),
                                                 false, "download.takeover"),
            posix::errno_text(errno)));
    }
    return {};
}

// Path, size and hash must all match, so a changed file under the same path is never taken.
bool same_file(const contract::PlannedFile& a, const contract::PlannedFile& b) {
    return a.path == b.path && a.size_bytes == b.size_bytes && a.sha256 == b.sha256;
}

// Takes what `earlier` holds of `file` when it is better than what `staged` holds.
core::CoreResult<void> take_over_file(const StagedUpdate& staged, const StagingArea& earlier,
                                      const contract::PlannedFile& file) {
    // The partial path is resolved first, so a failure there stops before anything moves.
    const fs::path destination = staging_download_path(staged.staging, file.path.as_str());
    auto partial = partial_download_path(destination);
    if (!partial.ok()) {
        return std::move(partial).failure();
    }
    // A complete file already in the new area wins over anything the earlier area holds.
    if (regular_file_length(destination)) {
        return {};
    }
    const fs::path old_destination = staging_download_path(earlier, file.path.as_str());
    // A complete earlier file is moved even when the new area holds a partial for it.
    if (regular_file_length(old_destination)) {
        return move_file(old_destination, destination);
    }
    auto old_partial = partial_download_path(old_destination);
    if (!old_partial.ok()) {
        return std::move(old_partial).failure();
    }
    const auto old_length = regular_file_length(old_partial.value());
    // A missing or empty earlier partial has nothing worth moving.
    if (!old_length || *old_length == 0) {
        return {};
    }
    const auto held = regular_file_length(partial.value());
    // The earlier partial is moved only when it is longer than the new one. For example, a new
    // partial of 300 bytes and an earlier one of 500 means the move happens, while 500 against 300
    // keeps the new partial. A new partial entry that exists but is not a regular file blocks the
    // move.
    if (held ? *held >= *old_length : exists_entry(partial.value())) {
        return {};
    }
    return move_file(old_partial.value(), partial.value());
}

}  // namespace

core::CoreResult<void> take_over_earlier_downloads(const core::RuntimePaths& paths, const StagedUpdate& staged) {
    auto areas = list_staging_areas(paths);
    if (!areas.ok()) {
        return std::move(areas).failure();
    }
    for (const StagingArea& earlier : areas.value()) {
        // Skips the new area itself and any area holding an apply marker, whose files the resume
        // may still need to roll back or finish.
        if (earlier.operation_id == staged.staging.operation_id || exists_entry(earlier.apply_started_path)) {
            continue;
        }
        auto plan = read_staged_plan(earlier);
        // An area whose plan cannot be read is skipped and left in place.
        if (!plan.ok()) {
            continue;
        }
        std::unordered_map<std::string_view, const contract::PlannedFile*> old_files;
        for (const auto& old_file : plan->files_to_download) {
            old_files.emplace(old_file.path.as_str(), &old_file);
        }
        for (const auto& file : staged.plan->files_to_download) {
            const auto found = old_files.find(file.path.as_str());
            if (found != old_files.end() && same_file(file, *found->second)) {
                ZORVEK_TRY(take_over_file(staged, earlier, file));
            }
        }
        // The earlier area is removed after its matching files are moved, along with everything
        // not taken over.
        ZORVEK_TRY(remove_staging_area(earlier.root));
    }
    return {};
}

}  // namespace zorvek::update
