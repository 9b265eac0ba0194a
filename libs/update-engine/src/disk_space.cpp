/*
 * Reports free disk space through `statvfs`, counting only the blocks available to unprivileged
 * writers. Failures become Filesystem errors that carry the errno text.
 */
#include "zorvek/update/disk_space.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::update {

namespace {

class FileSystemFreeSpace final : public DiskSpaceProvider {
public:
    core::CoreResult<std::uint64_t> available_bytes(const std::filesystem::path& path) const override {
        struct statvfs info {};
        int result = 0;
        // The call is retried while it is interrupted by a signal (EINTR).
        do {
            result = ::statvfs(path.c_str(), &info);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            // `errno` is saved at once, before building the error could overwrite it.
            const int error_number = errno;
            return fail(core::with_source_message(
                core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                                     "failed to query free disk space: " + core::display_path(path),
                                                     false, "disk_space.query"),
                posix::errno_text(error_number)));
        }
        // Blocks free to unprivileged writers, in fragments of `f_frsize` bytes; a product past 64 bits
        // saturates rather than wraps.
        const std::uint64_t blocks = info.f_bavail;
        const std::uint64_t block_size = info.f_frsize;
        // With 4096-byte blocks, any block count above max/4096 returns the 64-bit maximum. A
        // block size of 0 skips the test and yields 0.
        if (block_size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_size) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        return blocks * block_size;
    }
};

}  // namespace

// Each call returns a new provider instance.
std::shared_ptr<const DiskSpaceProvider> default_disk_space() {
    return std::make_shared<const FileSystemFreeSpace>();
}

}  // namespace zorvek::update
