/*
 * Tests the default probes. The disk-space probe must agree with std::filesystem::space readings
 * and turn a path it cannot inspect into a Filesystem error carrying the system's message. The
 * default game-activity probe must report that no game is running.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_test_support.hpp"
#include "zorvek/update/disk_space.hpp"
#include "zorvek/update/game_activity.hpp"

namespace zorvek::update {
namespace {

TEST(DiskSpace, TheDefaultProbeReportsTheFileSystemsFreeSpace) {
    const zorvek::testing::TempFolder temp;
    const auto provider = default_disk_space();
    // Readings taken just before and after the probe bracket its value while other programs change
    // free space.
    const auto before = std::filesystem::space(temp.path());
    const auto reported = provider->available_bytes(temp.path());
    const auto after = std::filesystem::space(temp.path());
    ASSERT_TRUE(reported.ok()) << core::launcher_error_debug_text(reported.error());

    // Other programs write to the same file system meanwhile; the probe must land between two readings
    // of the standard library's own query (with a little slack), far below the largest 64-bit value.
    const std::uintmax_t low = std::min(before.available, after.available);
    const std::uintmax_t high = std::max(before.available, after.available);
    // 64 MiB of slack on each side of the bracket.
    const std::uintmax_t slack = 64ull * 1024 * 1024;
    EXPECT_GE(reported.value() + slack, low);
    EXPECT_LE(reported.value(), high + slack);
    EXPECT_LT(reported.value(), std::numeric_limits<std::uint64_t>::max());
}

TEST(DiskSpace, APathThatCannotBeInspectedIsAFilesystemError) {
    const zorvek::testing::TempFolder temp;
    // Two levels below the temporary folder, so neither folder exists.
    const auto missing = temp.path() / "missing" / "folder";
    const auto refused = default_disk_space()->available_bytes(missing);
    ASSERT_FALSE(refused.ok());
    test::expect_error(refused.error(), core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                       "failed to query free disk space: " + missing.string(), "disk_space.query");
    EXPECT_EQ(refused.error().source_message, "No such file or directory");
}

TEST(GameActivity, TheDefaultProbeKnowsNoGame) {
    // The default probe succeeds and reports false.
    const auto running = default_game_activity()->is_game_running();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running.value());
}

}  // namespace
}  // namespace zorvek::update
