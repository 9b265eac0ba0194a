/*
 * Checks the conversions around installed files. A release manifest entry becomes an InstalledFile
 * stamped with an install time and a release version. These rows survive a replace and list
 * through the database. Each stored row then turns back into an offline manifest entry, which
 * keeps the path, size, digest and executable flag, drops compression, the compressed digest and
 * the mode, and points at offline/ followed by the path.
 */
#include <gtest/gtest.h>

#include <vector>

#include "database_test_support.hpp"
#include "zorvek/contract/text_rules.hpp"
#include "zorvek/core/installed_file_conversions.hpp"

namespace zorvek::core {
namespace {

using db_test::digest;
using db_test::managed_path;
using db_test::timestamp;
using db_test::version;

constexpr const char* kDigestA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kDigestB = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// Two entries of a release: one with every optional member set and compressed on the server, one plain.
std::vector<contract::ManifestFile> release_files() {
    // The second entry's path contains a space, while its server location escapes it; the offline
    // location later shows the raw path instead.
    return {
        contract::ManifestFile{managed_path("bin/game.exe"), 1024, digest(kDigestA), true, true,
                               "game/files/1.3.0/bin/game.exe.br", digest(kDigestB), 0755},
        contract::ManifestFile{managed_path("data/a b.pak"), 0, digest(kDigestB), false, false,
                               "game/files/1.3.0/data/a%20b.pak", std::nullopt, std::nullopt},
    };
}

using InstalledFileConversionsTest = db_test::DatabaseTest;

// The install state written after an apply, read back as the offline plan reads it.
TEST_F(InstalledFileConversionsTest, InstalledRowsRoundTripIntoOfflineManifestEntries) {
    const auto time = timestamp("2026-03-05T07:08:09.5Z");
    const auto release = version("1.3.0+build.7");
    const auto files = release_files();
    std::vector<InstalledFile> rows;
    for (const auto& file : files) {
        // Each row takes the one given time as both its install time and its verified time.
        rows.push_back(installed_file_from_manifest_file(file, time, release));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& file = files[i];
        EXPECT_EQ(rows[i].path, file.path);
        EXPECT_EQ(rows[i].size_bytes, file.size_bytes);
        EXPECT_EQ(rows[i].sha256, file.sha256);
        EXPECT_EQ(rows[i].executable, file.executable);
        EXPECT_EQ(rows[i].installed_at_utc, time);
        EXPECT_EQ(rows[i].verified_at_utc, std::optional<contract::UtcTimestamp>(time));
        EXPECT_EQ(rows[i].release_version, release);
    }

    ASSERT_TRUE(database().replace_installed_files(rows).ok());
    auto listed = database().list_installed_files();
    ASSERT_TRUE(listed.ok()) << listed.error().diagnostic_message;
    ASSERT_EQ(*listed, rows);

    // Offline entries are never marked compressed, carry no compressed digest or mode, and use
    // offline/ plus the unescaped path, space included, as their location.
    const std::vector<contract::ManifestFile> expected_offline = {
        contract::ManifestFile{managed_path("bin/game.exe"), 1024, digest(kDigestA), true, false,
                               "offline/bin/game.exe", std::nullopt, std::nullopt},
        contract::ManifestFile{managed_path("data/a b.pak"), 0, digest(kDigestB), false, false, "offline/data/a b.pak",
                               std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const auto offline = offline_manifest_file((*listed)[i]);
        EXPECT_EQ(offline, expected_offline[i]);
        // The offline entry obeys the manifest's rule for where a file lies.
        EXPECT_TRUE(contract::validate_relative_path(offline.relative_url).ok()) << offline.relative_url;
    }
}

// The installed file's own times and version never reach the offline entry.
TEST(InstalledFileConversions, OfflineEntryIgnoresTimesAndReleaseVersion) {
    const InstalledFile older{managed_path("data/a.pak"), 10, digest(kDigestA), false,
                              timestamp("2020-01-01T00:00:00Z"), std::nullopt, version("0.1.0")};
    InstalledFile newer = older;
    newer.installed_at_utc = timestamp("2026-01-01T00:00:00Z");
    newer.verified_at_utc = timestamp("2026-01-02T00:00:00Z");
    newer.release_version = version("9.9.9");
    EXPECT_EQ(offline_manifest_file(older), offline_manifest_file(newer));
    EXPECT_EQ(offline_manifest_file(older).relative_url, "offline/data/a.pak");
}

}  // namespace
}  // namespace zorvek::core
