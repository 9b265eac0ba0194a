#pragma once

// Reading a whole file into memory.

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
// A folder is refused with EISDIR ("Is a directory"). Interrupted calls are retried.
zorvek::Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path);

}  // namespace zorvek
