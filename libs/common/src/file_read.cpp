#include "zorvek/common/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "zorvek/common/unique_fd.hpp"

namespace zorvek {

namespace {

constexpr std::size_t kChunkSize = 65536;

Failure<FileReadError> read_failure(int error_number) {
    return fail(FileReadError{error_number, std::system_category().message(error_number)});
}

}  // namespace

zorvek::Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path) {
    int raw_fd = -1;
    do {
        raw_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw_fd < 0 && errno == EINTR);
    const UniqueFd fd(raw_fd);
    if (!fd.valid()) {
        return read_failure(errno);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return read_failure(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return read_failure(EISDIR);
    }
    std::string bytes;
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char chunk[kChunkSize];
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return read_failure(errno);
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace zorvek
