#pragma once

// What the apply and its rollback share about changing the game folder: how an entry is found, and the
// folders whose deletions must reach the disk before the change counts.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "zorvek/core/error.hpp"
#include "zorvek/core/file_verifier.hpp"

namespace zorvek::update::detail {

enum class EntryKind { Absent, RegularFile, Other };

// The entry itself at `path` (a link is Other, never what it names). A failure other than its absence is
// FILESYSTEM "failed to inspect game file: {path}" with `operation`.
inline core::CoreResult<EntryKind> game_entry_kind(const std::filesystem::path& path, std::string_view operation) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return EntryKind::Absent;
        }
        const int error_number = errno;
        return fail(core::with_source_message(
            core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                                 "failed to inspect game file: " + core::display_path(path), false,
                                                 operation),
            std::system_category().message(error_number)));
    }
    return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

// Folders in which files were deleted; flushed together once the deletions are done.
class DeletedEntries {
public:
    void add(const std::filesystem::path& file) { folders_.insert(file.parent_path()); }

    core::CoreResult<void> make_durable(std::string_view operation) {
        for (const auto& folder : folders_) {
            std::error_code error;
            if (!std::filesystem::is_directory(folder, error)) {
                continue;
            }
            ZORVEK_TRY(core::sync_directory(folder, operation));
        }
        folders_.clear();
        return {};
    }

private:
    std::set<std::filesystem::path> folders_;
};

}  // namespace zorvek::update::detail
