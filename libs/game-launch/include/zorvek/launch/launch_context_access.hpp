#pragma once

// The access restriction of the launch-context folder and files: only the launcher's own user may open
// them. A folder or file is private when it is owned by the effective user of the launcher and its mode
// is exactly 0700 (folder) or 0600 (file); the mode also masks any extended ACL entries, which then
// grant nobody else anything.

#include <filesystem>
#include <string_view>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/core/error.hpp"

namespace zorvek::launch {

enum class LaunchContextTarget { Directory, File };

// "directory" or "file", as the diagnostics name the target.
std::string_view launch_context_target_word(LaunchContextTarget target);

// Makes the open folder or file behind `fd` private: it must be of the target's type and owned by the
// launcher's effective user, and its mode is set to exactly 0700 or 0600 whatever it was. A target
// whose owner or mode cannot be made right fails with a FILESYSTEM error of operation
// "game.launch.context.permissions"; nothing outside the process is run.
core::CoreResult<void> restrict_launch_context_acl(int fd, LaunchContextTarget target);

// Opens the launch-context folder itself, never through a symbolic link and never anything but a
// directory, and restricts it. The returned descriptor is what files are then created in, so nothing
// can be written through a link put in the folder's place.
core::CoreResult<posix::UniqueFd> open_restricted_launch_context_directory(const std::filesystem::path& directory);

}  // namespace zorvek::launch
