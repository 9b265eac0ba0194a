#pragma once

// Helpers of the download tests beside the shared release fixture (apply_test_support.hpp): bytes that
// tell versions apart, fault-server answers, where staged and partial files lie, file modes, the progress
// reports after each file, and a free-space probe with a fixed answer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apply_test_support.hpp"
#include "game_folder_fixture.hpp"
#include "zorvek/core/update_progress.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/update/partial_download.hpp"
#include "zorvek/update/staging_area.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update::test {

// `size` printable bytes that differ with `seed`, so that a file and another version of it never match.
inline std::string text_bytes(std::size_t size, char seed = 'a') {
    std::string bytes(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('!' + (static_cast<std::size_t>(seed) * 7 + i * 13 + i / 97) % 90);
    }
    return bytes;
}

// One fault-server answer as JSON: `status` with `body` (text) and any extra members already in JSON.
inline std::string answer(int status, std::string_view body, std::string_view extra = {}) {
    std::string json = "{\"status\": " + std::to_string(status) + ", \"body\": ";
    json::append_json_string(json, body);
    if (!extra.empty()) {
        json += ", ";
        json += extra;
    }
    return json + "}";
}

// Where a planned file and its partial file lie in the staging folder of `area`.
inline std::filesystem::path downloaded_path(const StagingArea& area, std::string_view path) {
    return staging_download_path(area, path);
}
inline std::filesystem::path partial_path(const StagingArea& area, std::string_view path) {
    return partial_download_path(staging_download_path(area, path)).value();
}

inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The progress reports made after each completed file (those made while a file arrives are left out):
// each one completes one more file.
inline std::vector<core::UpdateProgress> after_file_reports(const std::vector<core::UpdateProgress>& reports) {
    std::vector<core::UpdateProgress> after;
    std::uint64_t completed = 0;
    for (const auto& report : reports) {
        if (report.files_completed != completed) {
            after.push_back(report);
            completed = report.files_completed;
        }
    }
    return after;
}

// A free-space probe with a fixed answer.
class FixedDiskSpace final : public DiskSpaceProvider {
public:
    explicit FixedDiskSpace(std::uint64_t bytes) : bytes_(bytes) {}
    core::CoreResult<std::uint64_t> available_bytes(const std::filesystem::path&) const override { return bytes_; }

private:
    std::uint64_t bytes_;
};

}  // namespace zorvek::update::test
