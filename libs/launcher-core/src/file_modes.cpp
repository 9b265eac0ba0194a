#include "zorvek/core/file_modes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace zorvek::core {

namespace fs = std::filesystem;

std::error_code make_directories(const fs::path& path) {
    // The missing levels, deepest first, found by climbing to the first one that exists.
    std::vector<fs::path> missing;
    fs::path current = path.lexically_normal();
    if (!current.has_filename() && current.has_parent_path() && current != current.root_path()) {
        current = current.parent_path();  // a trailing separator names the same folder
    }
    struct stat info {};
    while (!current.empty()) {
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return std::make_error_code(std::errc::not_a_directory);
            }
            break;
        }
        if (errno != ENOENT) {
            return {errno, std::generic_category()};
        }
        missing.push_back(current);
        const fs::path parent = current.parent_path();
        if (parent == current) {
            break;
        }
        current = parent;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (::mkdir(level->c_str(), kFolderMode) != 0) {
            const int error_number = errno;
            // Made meanwhile by someone else: fine when it is a folder.
            if (error_number != EEXIST || ::stat(level->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                return {error_number, std::generic_category()};
            }
        }
    }
    return {};
}

}  // namespace zorvek::core
