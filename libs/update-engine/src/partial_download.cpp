/*
 * Names and measures the partial file that a download writes next to its destination before it is
 * complete.
 */
#include "zorvek/update/partial_download.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::update {

core::CoreResult<std::filesystem::path> partial_download_path(const std::filesystem::path& destination) {
    const std::string name = destination.filename().native();
    // Rejects an empty name, "." and "..", and names that are not valid UTF-8. For example, a path
    // ending in "/" has an empty file name.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
        return fail(core::new_launcher_error_with_detail(
            core::ErrorKind::Filesystem, "Local filesystem operation failed.",
            "download destination has no file name: " + core::display_path(destination), false, "download.part_path"));
    }
    std::filesystem::path partial = destination;
    // A destination "game/data.pak" gives "game/data.pak.part" in the same directory.
    partial.replace_filename(name + ".part");
    return partial;
}

core::CoreResult<std::uint64_t> partial_download_len(const std::filesystem::path& partial) {
    struct stat info {};
    // lstat does not follow a symlink, so a link here is measured itself, not its target.
    if (::lstat(partial.c_str(), &info) != 0) {
        // errno is copied at once, before any later call can overwrite it.
        const int error_number = errno;
        if (error_number == ENOENT) {
            // A missing partial file means nothing has been downloaded yet, so its length is zero.
            return std::uint64_t{0};
        }
        return fail(core::with_source_message(
            core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                                 "failed to inspect partial download " + core::display_path(partial),
                                                 false, "download.part_len"),
            posix::errno_text(error_number)));
    }
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace zorvek::update
