#pragma once

// Reading a whole file into memory.

#include <cstdint>
#include <filesystem>
#include <string>

#include "zorvek/common/result.hpp"

namespace zorvek {

// Why a file could not be read: the errno of the step that failed and the operating system's text for
// it (such as "No such file or directory").
struct FileReadError {
    int error_number = 0;
    std::string message;
};

// The whole content of the file at `path`, byte for byte (NUL bytes included), read with POSIX calls.
// A folder is refused with EISDIR ("Is a directory"). Interrupted calls are retried. Without a limit
// this is for files the program itself controls (test data); anything from outside uses the form below.
zorvek::Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path);

// The same, refusing content longer than `max_bytes` with EFBIG and the text "file is larger than
// {max_bytes} bytes": a regular file by its size before any byte is read, anything else (a device, a pipe)
// once more than `max_bytes` bytes have come, so no file, link or device can make the read hold more.
zorvek::Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes);

}  // namespace zorvek
