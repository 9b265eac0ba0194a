#pragma once

// Test helpers over real files: a fresh temp folder for one test, and whole-file writes and reads.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "zorvek/common/file_read.hpp"

namespace zorvek::testing {

// A fresh folder under the system temp folder (mkdtemp), removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvek-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, replacing it; the parent folder must exist.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The whole content of a file.
inline std::string read_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes.ok()) {
        throw std::runtime_error("cannot read " + path.string() + ": " + bytes.error().message);
    }
    return std::move(bytes).value();
}

}  // namespace zorvek::testing
