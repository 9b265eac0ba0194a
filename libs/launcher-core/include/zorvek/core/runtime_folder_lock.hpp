#pragma once

// One process per runtime folder. The launcher service holds an exclusive lock (flock) on a lock file in
// the launcher folder of its runtime root for as long as it lives: a second process on the same folder
// (another launcher, or the devtool) is refused at once, before it touches anything there, instead of
// taking over the first one's staging folder or database under its feet. The lock goes with the
// process, also when it is killed; the lock file itself stays.

#include <string_view>
#include <utility>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::core {

inline constexpr std::string_view kRuntimeLockFileName = "launcher.lock";

// The held lock; released when this is destroyed.
class RuntimeFolderLock {
public:
    explicit RuntimeFolderLock(posix::UniqueFd fd) noexcept : fd_(std::move(fd)) {}

private:
    posix::UniqueFd fd_;
};

// Takes the lock of `paths.root`. Only when the lock file is not there yet are the runtime folders
// created (create_runtime_directories) and the file made. A folder another process holds is refused
// with FILESYSTEM "Another launcher is already using the runtime folder {root}.", diagnostic
// "runtime folder is in use by another process: {root}", retryable, operation "runtime.lock"; nothing
// is created or changed then. Any other failure is a FILESYSTEM error of the same operation.
CoreResult<RuntimeFolderLock> lock_runtime_folder(const RuntimePaths& paths);

}  // namespace zorvek::core
