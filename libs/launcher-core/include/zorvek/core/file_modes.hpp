#pragma once

// The one rule for the modes of what the launcher creates: no folder and no file of it is ever writable
// by group or others, whatever the umask, so no other local user can swap the game's executable, the
// database or a staged download. Every place that makes a folder or sets a file's mode goes through here.

#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace zorvek::core {

// The mode a new folder is made with (the umask can only take bits away from it).
inline constexpr mode_t kFolderMode = 0755;
// The mode a new file is made with, where nothing else decides it.
inline constexpr mode_t kFileMode = 0644;
// The mode of a file that only the launcher's own user may read or write.
inline constexpr mode_t kPrivateFileMode = 0600;

// `mode` without group and other write.
constexpr mode_t without_shared_write(mode_t mode) noexcept { return mode & ~static_cast<mode_t>(022); }

// The mode of an installed game file as its manifest entry gives it: 0755 for an executable entry, 0644
// otherwise.
constexpr mode_t game_file_mode(bool executable) noexcept { return executable ? 0755 : kFileMode; }

// Whether the permission bits `mode` of an executable game file lack a run permission that
// game_file_mode(true) grants (as after `chmod -x`): the file is not startable by everyone that mode lets.
constexpr bool lacks_run_permission(mode_t mode) noexcept {
    constexpr mode_t run = game_file_mode(true) & 0111;
    return (mode & run) != run;
}

// Creates `path` and each missing ancestor, one level at a time, each with kFolderMode; folders already
// there are left as they are. The error of the first level that could not be made, or of a level that
// exists and is not a folder; empty on success.
std::error_code make_directories(const std::filesystem::path& path);

}  // namespace zorvek::core
