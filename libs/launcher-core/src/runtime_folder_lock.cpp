/*
 * Takes an exclusive, non-blocking flock on a lock file in the launcher folder, so that only one
 * process at a time can hold a given runtime root. An existing lock file is opened first. Only
 * when that open fails with ENOENT are the runtime directories and the file created. Any other
 * open or lock failure becomes a filesystem LauncherError, and a lock already held elsewhere gets
 * its own message naming the root. The locked descriptor is moved into the returned
 * RuntimeFolderLock.
 */
#include "zorvek/core/runtime_folder_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <string>

#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/file_verifier.hpp"

namespace zorvek::core {

namespace {

constexpr std::string_view kOperation = "runtime.lock";

LauncherError lock_error(const std::filesystem::path& lock_path, int error_number) {
    return with_source_message(new_launcher_error(ErrorKind::Filesystem, "Runtime folder could not be locked.",
                                                  "failed to lock runtime folder: " + display_path(lock_path), true,
                                                  kOperation),
                               posix::errno_text(error_number));
}

}  // namespace

CoreResult<RuntimeFolderLock> lock_runtime_folder(const RuntimePaths& paths) {
    const std::filesystem::path lock_path = paths.launcher_dir / std::string(kRuntimeLockFileName);
    // An existing lock file is opened as it is, so a refused process changes nothing.
    posix::UniqueFd fd = posix::open_retrying(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // errno is read straight after the failed open; only a missing file leads to creation, while a
    // denied or looping path fails below.
    if (!fd.valid() && errno == ENOENT) {
        if (auto created = create_runtime_directories(paths); !created.ok()) {
            return fail(runtime_path_error_to_launcher_error(created.error(), kOperation));
        }
        fd = posix::open_retrying(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    }
    if (!fd.valid()) {
        return fail(lock_error(lock_path, errno));
    }
    int locked = -1;
    // The call is retried only while a signal interrupts it. LOCK_NB makes a lock held by another
    // process fail at once with EWOULDBLOCK instead of waiting.
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno != EWOULDBLOCK) {
            return fail(lock_error(lock_path, errno));
        }
        const std::string root = display_path(paths.root);
        return fail(new_launcher_error(ErrorKind::Filesystem,
                                       "Another launcher is already using the runtime folder " + root + ".",
                                       "runtime folder is in use by another process: " + root, true, kOperation));
    }
    return RuntimeFolderLock(std::move(fd));
}

}  // namespace zorvek::core
