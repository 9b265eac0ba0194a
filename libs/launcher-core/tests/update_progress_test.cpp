/*
 * Checks the JSON form of an update progress report: the helper serializes a report into a string,
 * and the test compares the compact output of a full report and the pretty output of one whose
 * optional members are empty.
 */
#include <gtest/gtest.h>

#include "zorvek/core/update_progress.hpp"

namespace zorvek::core {
namespace {

std::string written(const UpdateProgress& progress, json::Layout layout) {
    std::string out;
    json::Writer writer(out, layout);
    serialize_update_progress(writer, progress);
    return out;
}

TEST(UpdateProgressJson, WritesEveryMemberInOrderWithNullForAbsentValues) {
    const UpdateProgress progress{1536, 4096, "data/a.pak", 2, 3, 512, 5, LauncherState::Downloading};
    EXPECT_EQ(written(progress, json::Layout::Compact),
              R"({"overall_bytes_downloaded":1536,"total_bytes":4096,"current_file":"data/a.pak",)"
              R"("files_completed":2,"total_files":3,"bytes_per_second":512,"estimated_remaining_seconds":5,)"
              R"("current_launcher_state":"downloading"})");
    // Zero counts are still written as 0, while the two empty optionals become null; the pretty
    // layout puts each member on its own line with two-space indent.
    const UpdateProgress first{0, 0, std::nullopt, 0, 0, 0, std::nullopt, LauncherState::Downloading};
    EXPECT_EQ(written(first, json::Layout::Pretty), R"({
  "overall_bytes_downloaded": 0,
  "total_bytes": 0,
  "current_file": null,
  "files_completed": 0,
  "total_files": 0,
  "bytes_per_second": 0,
  "estimated_remaining_seconds": null,
  "current_launcher_state": "downloading"
})");
}

}  // namespace
}  // namespace zorvek::core
