/*
 * Reads a whole file into a string, with an optional byte limit, and returns either the bytes or a
 * FileReadError holding errno and its text. A regular file with a known size is checked against
 * the limit and reserved up front. Every file is then read in fixed chunks until end of file, and
 * the limit is checked again against the bytes that actually arrive.
 */
#include "zorvek/common/file_read.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <string>

#include "zorvek/common/posix_file.hpp"

namespace zorvek {

namespace {

constexpr std::size_t kChunkSize = 65536;

Failure<FileReadError> read_failure(int error_number) {
    return fail(FileReadError{error_number, posix::errno_text(error_number)});
}

}  // namespace

zorvek::Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path) {
    // The largest uint64 serves as no limit, since bytes.size() can never exceed it.
    return read_whole_file(path, std::numeric_limits<std::uint64_t>::max());
}

zorvek::Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes) {
    const auto too_large = [&] {
        return fail(FileReadError{EFBIG, "file is larger than " + std::to_string(max_bytes) + " bytes"});
    };
    const posix::UniqueFd fd = posix::open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!fd.valid()) {
        return read_failure(errno);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return read_failure(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        // A directory is refused by its type here, before any read.
        return read_failure(EISDIR);
    }
    std::string bytes;
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        if (static_cast<std::uint64_t>(status.st_size) > max_bytes) {
            return too_large();
        }
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char chunk[kChunkSize];
    for (;;) {
        const ssize_t count = posix::read_retrying(fd.get(), chunk, sizeof chunk);
        if (count < 0) {
            return read_failure(errno);
        }
        if (count == 0) {
            return bytes;
        }
        // A file that grew since its size was read, or one without a size, is judged by what came.
        if (static_cast<std::uint64_t>(count) > max_bytes - bytes.size()) {
            return too_large();
        }
        // bytes.size() never exceeds max_bytes, so the subtraction above cannot wrap. With
        // /dev/zero and a limit of 100000, the second 65536-byte chunk exceeds the 34464 bytes
        // left and fails.
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace zorvek
