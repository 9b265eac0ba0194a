/*
 * Restricts the launch context folder and its files to the launcher's own user. Checks and mode
 * changes go through an open descriptor (fstat, then fchmod), so the object inspected is the same
 * one whose mode is changed. Every refusal is a non-retryable Filesystem error under one operation
 * tag, with the errno text attached when a system call failed.
 */
#include "zorvek/launch/launch_context_access.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zorvek::launch {

namespace {

constexpr std::string_view kOperation = "game.launch.context.permissions";

core::LauncherError permission_error(std::string diagnostic) {
    return core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                                std::move(diagnostic), false, kOperation);
}

core::LauncherError permission_error(std::string diagnostic, int error_number) {
    return core::with_source_message(permission_error(std::move(diagnostic)), posix::errno_text(error_number));
}

}  // namespace

std::string_view launch_context_target_word(LaunchContextTarget target) {
    return target == LaunchContextTarget::Directory ? "directory" : "file";
}

core::CoreResult<void> restrict_launch_context_acl(int fd, LaunchContextTarget target) {
    const std::string word(launch_context_target_word(target));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return fail(permission_error("failed to inspect launch context " + word + " for access restriction", errno));
    }
    const bool directory = target == LaunchContextTarget::Directory;
    // A directory target must be a directory and a file target a regular file, so a device, pipe
    // or socket is refused and never chmodded.
    if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        return fail(permission_error(directory ? "launch context directory is not a directory"
                                               : "launch context file is not a regular file"));
    }
    if (status.st_uid != ::geteuid()) {
        return fail(permission_error("launch context " + word + " is not owned by the launcher's user"));
    }
    const mode_t wanted = directory ? 0700 : 0600;
    // 07777 includes the setuid, setgid and sticky bits: a file at 0644 or 02600 becomes 0600,
    // while a file already at exactly 0600 skips the fchmod call.
    if ((status.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0) {
        return fail(permission_error("failed to restrict access to launch context " + word, errno));
    }
    return success<core::LauncherError>();
}

core::CoreResult<posix::UniqueFd> open_restricted_launch_context_directory(const std::filesystem::path& directory) {
    // O_NOFOLLOW refuses a final symlink, O_DIRECTORY refuses anything but a directory, and
    // O_CLOEXEC keeps the descriptor out of children started by exec.
    posix::UniqueFd fd = posix::open_retrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!fd.valid()) {
        return fail(permission_error("failed to open launch context directory for access restriction", errno));
    }
    ZORVEK_TRY(restrict_launch_context_acl(fd.get(), LaunchContextTarget::Directory));
    return fd;
}

}  // namespace zorvek::launch
