/*
 * Tests plan_update, which checks each manifest entry against the game folder on disk and the
 * installed-file rows in the database, then sorts files into download, already-valid and remove
 * lists with byte totals and a reason. PlanUpdateTest builds on GameFolderTest. Each test writes
 * game files, records a release with install(), then calls plan(). That call passes the fixture's
 * paths and database, a fixed manifest digest and a latest pointer made from the manifest. The
 * tests check list order, byte arithmetic, version refusal, the error returned first, and that
 * planning leaves disk and database untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "game_folder_fixture.hpp"
#include "zorvek/update/update_planning.hpp"

namespace zorvek::update {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Flattens planned entries to their path text in list order, so whole lists, order included,
// compare with one EXPECT_EQ.
std::vector<std::string> paths_of(const std::vector<contract::PlannedFile>& files) {
    std::vector<std::string> out;
    for (const auto& file : files) {
        out.push_back(file.path.as_str());
    }
    return out;
}

// Same flattening for managed_files_to_remove, whose elements are bare paths.
std::vector<std::string> paths_of(const std::vector<contract::ManagedPath>& files) {
    std::vector<std::string> out;
    for (const auto& path : files) {
        out.push_back(path.as_str());
    }
    return out;
}

using Strings = std::vector<std::string>;

class PlanUpdateTest : public GameFolderTest {
protected:
    // The 64-character digest is echoed back as manifest_sha256 and checked in the ordering test.
    // Tests that pass no latest_version get a plan. PointerAndManifestVersionsMustBeTheSameText
    // passes differing text to get the refusal.
    core::CoreResult<contract::UpdatePlan> plan(const contract::GameManifest& manifest,
                                                std::string_view latest_version = {}) {
        return plan_update(paths(), database(), manifest, std::string(64, 'c'), pointer_for(manifest, latest_version));
    }
};

// One game file in each situation next to a file that is right and recorded; installed and offered
// versions are equal, so only the subject can make an update necessary.
struct SituationCase {
    // Printed through SCOPED_TRACE so a failing expectation names its case.
    const char* name;
    // Lays out the subject's file on disk and its installed row; returns the manifest's entries.
    std::function<void(PlanUpdateTest&, std::vector<core::InstalledFile>&, std::vector<contract::ManifestFile>&)> setup;
    Strings to_download;
    Strings already_valid;
    Strings to_remove;
    // Sum of the manifest sizes of the files to download, e.g. 13 when only the subject is
    // fetched.
    std::uint64_t total_download_bytes;
    // As the cases show, download bytes plus the recorded row size of each downloaded or removed
    // file: a damaged subject gives 13 + 14, a new unrecorded one 13 and a removed row 14.
    std::uint64_t required_disk_bytes;
    bool update_required;
};

// The lengths differ from kRecorded so the expected totals show which size each term comes from:
// the manifest's 13 or the row's 14.
constexpr std::string_view kContent = "subject bytes";    // 13 bytes in the manifest
constexpr std::string_view kRecorded = "recorded bytes";  // 14 bytes in the subject's installed row

TEST_F(PlanUpdateTest, EachFileSituationLandsInItsListAndCountsItsBytes) {
    // Disk content matches the manifest while the row records other bytes. The first case still
    // finds the file valid, so validity is judged from disk against the manifest, not from the
    // row.
    const auto right_on_disk = [](PlanUpdateTest& t) { t.write_game_file("data/subject.pak", kContent); };
    const auto recorded = [](std::vector<core::InstalledFile>& rows) {
        rows.push_back(installed_file("data/subject.pak", kRecorded));
    };
    const auto listed = [](std::vector<contract::ManifestFile>& files) {
        files.push_back(manifest_file("data/subject.pak", kContent));
    };
    const SituationCase cases[] = {
        {"right on disk and recorded",
         [&](auto& t, auto& rows, auto& files) { right_on_disk(t); recorded(rows); listed(files); },
         {}, {"base.bin", "data/subject.pak"}, {}, 0, 0, false},
        {"wrong size",
         [&](auto& t, auto& rows, auto& files) {
             // Fourteen bytes against the manifest's 13, caught by size alone.
             t.write_game_file("data/subject.pak", "subject bytes!");
             recorded(rows);
             listed(files);
         },
         {"data/subject.pak"}, {"base.bin"}, {}, 13, 13 + 14, true},
        {"same size, wrong hash",
         [&](auto& t, auto& rows, auto& files) {
             // Same 13 bytes with one character changed, so only the SHA-256 comparison can tell.
             t.write_game_file("data/subject.pak", "subject bytez");
             recorded(rows);
             listed(files);
         },
         {"data/subject.pak"}, {"base.bin"}, {}, 13, 13 + 14, true},
        {"symbolic link to a right copy",
         [&](auto& t, auto& rows, auto& files) {
             // The link's target holds the right bytes, yet the case expects a download, so a
             // symbolic link is not accepted in place of the file.
             zorvek::testing::write_file(t.temp_ / "right-copy", kContent);
             fs::create_directories(t.game_path("data"));
             fs::create_symlink(t.temp_ / "right-copy", t.game_path("data/subject.pak"));
             recorded(rows);
             listed(files);
         },
         {"data/subject.pak"}, {"base.bin"}, {}, 13, 13 + 14, true},
        {"missing and recorded",
         [&](auto&, auto& rows, auto& files) { recorded(rows); listed(files); },
         {"data/subject.pak"}, {"base.bin"}, {}, 13, 13 + 14, true},
        {"a folder in its place",
         [&](auto& t, auto& rows, auto& files) {
             // A directory at the file's path counts as missing content and is planned for
             // download.
             fs::create_directories(t.game_path("data/subject.pak"));
             recorded(rows);
             listed(files);
         },
         {"data/subject.pak"}, {"base.bin"}, {}, 13, 13 + 14, true},
        {"missing and not recorded (new in this release)",
         [&](auto&, auto&, auto& files) { listed(files); },
         {"data/subject.pak"}, {"base.bin"}, {}, 13, 13, true},
        {"right on disk but not recorded",
         [&](auto& t, auto&, auto& files) { right_on_disk(t); listed(files); },
         {}, {"base.bin", "data/subject.pak"}, {}, 0, 0, false},
        {"recorded but no longer in the manifest",
         [&](auto& t, auto& rows, auto&) { right_on_disk(t); recorded(rows); },
         {}, {"base.bin"}, {"data/subject.pak"}, 0, 14, true},
        {"recorded, not in the manifest and gone from disk",
         [&](auto&, auto& rows, auto&) { recorded(rows); },
         {}, {"base.bin"}, {"data/subject.pak"}, 0, 14, true},
    };
    // Each case starts from a fresh root with base.bin right and recorded. base.bin is first in
    // the manifest, so it heads every already_valid list and never adds to the byte totals.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_root();
        // Drops the symlink target left by the symlink case; fs::remove returns false, without
        // throwing, when there is nothing to remove.
        fs::remove(temp_ / "right-copy");
        write_game_file("base.bin", "base");
        std::vector<core::InstalledFile> rows{installed_file("base.bin", "base")};
        std::vector<contract::ManifestFile> files{manifest_file("base.bin", "base")};
        c.setup(*this, rows, files);
        // Installed 1.0.0 matches the manifest's 1.0.0 below, so update_required follows only from
        // the subject's lists.
        install("1.0.0", rows);

        const auto planned = plan(manifest_of("1.0.0", files));
        ASSERT_TRUE(planned.ok()) << planned.error().diagnostic_message;
        EXPECT_EQ(paths_of(planned->files_to_download), c.to_download);
        EXPECT_EQ(paths_of(planned->files_already_valid), c.already_valid);
        EXPECT_EQ(paths_of(planned->managed_files_to_remove), c.to_remove);
        EXPECT_EQ(planned->total_download_bytes, c.total_download_bytes);
        EXPECT_EQ(planned->required_disk_bytes, c.required_disk_bytes);
        EXPECT_EQ(planned->update_required, c.update_required);
        // The reason text tracks update_required: "required" whenever anything is downloaded or
        // removed, "already valid" otherwise.
        EXPECT_EQ(planned->reason, c.update_required ? "Update to 1.0.0 is required."
                                                     : "Installed version 1.0.0 is already valid.");
        ASSERT_TRUE(planned->from_version.has_value());
        EXPECT_EQ(planned->from_version->as_str(), "1.0.0");
    }
}

TEST_F(PlanUpdateTest, KeepsManifestOrderAndRemovesInByteOrderOfPath) {
    // Enough files that several threads hash them; every third file is damaged, every fifth missing.
    std::vector<contract::ManifestFile> files;
    std::vector<core::InstalledFile> rows;
    Strings expected_download;
    Strings expected_valid;
    // Counting down makes manifest order differ from both numeric and byte order of the paths, so
    // the expected lists can only match if the plan keeps manifest order.
    for (int i = 299; i >= 0; --i) {  // manifest order is not path order
        const std::string path = "files/" + std::to_string(i) + ".dat";
        // The suffix of i 'x' characters gives each file a different size, so a size mix-up
        // between entries would change the totals.
        const std::string bytes = "content of " + std::to_string(i) + std::string(static_cast<std::size_t>(i), 'x');
        files.push_back(manifest_file(path, bytes, i % 7 == 0));
        rows.push_back(installed_file(path, bytes));
        // The missing test comes first, so a file divisible by both 5 and 3, such as 15, is left
        // off disk rather than damaged.
        if (i % 5 == 0) {
            expected_download.push_back(path);
        } else if (i % 3 == 0) {
            // Appending "!" changes both size and digest, and the file is expected in the download
            // list.
            write_game_file(path, bytes + "!");
            expected_download.push_back(path);
        } else {
            write_game_file(path, bytes);
            expected_valid.push_back(path);
        }
    }
    // Six rows absent from the manifest, each recorded with the 3 bytes "old", all planned for
    // removal.
    for (const char* gone : {"a", "Z/x", "B", "files/1.dat.old", "Zz", "_"}) {
        rows.push_back(installed_file(gone, "old"));
    }
    install("1.0.0", rows);
    const auto manifest = manifest_of("1.1.0", files);

    const auto planned = plan(manifest);
    ASSERT_TRUE(planned.ok()) << planned.error().diagnostic_message;
    EXPECT_EQ(paths_of(planned->files_to_download), expected_download);
    EXPECT_EQ(paths_of(planned->files_already_valid), expected_valid);
    // Byte order of the path text: 'B' 0x42, then "Z/x" before "Zz" because '/' 0x2F < 'z' 0x7A,
    // then '_' 0x5F, 'a' 0x61 and 'f' 0x66.
    EXPECT_EQ(paths_of(planned->managed_files_to_remove), (Strings{"B", "Z/x", "Zz", "_", "a", "files/1.dat.old"}));

    // Planned files are the manifest entries' own values.
    for (const auto& planned_file : planned->files_to_download) {
        const auto entry = std::find_if(files.begin(), files.end(),
                                        [&](const auto& f) { return f.path == planned_file.path; });
        ASSERT_NE(entry, files.end());
        EXPECT_EQ(planned_file.size_bytes, entry->size_bytes);
        EXPECT_EQ(planned_file.sha256, entry->sha256.as_str());
        EXPECT_EQ(planned_file.relative_url, entry->relative_url);
        EXPECT_EQ(planned_file.executable, entry->executable);
    }
    std::uint64_t download = 0;
    for (const auto& f : planned->files_to_download) {
        download += f.size_bytes;
    }
    EXPECT_EQ(planned->total_download_bytes, download);
    // Each damaged or missing file has a row of its own size, and each removed row is 3 bytes.
    EXPECT_EQ(planned->required_disk_bytes, 2 * download + 6 * 3);
    EXPECT_EQ(planned->from_version->as_str(), "1.0.0");
    EXPECT_EQ(planned->to_version.as_str(), "1.1.0");
    EXPECT_EQ(planned->manifest, manifest);
    EXPECT_EQ(planned->manifest_sha256, std::string(64, 'c'));
    EXPECT_EQ(planned->executable_path, manifest.payload.executable_path);
    EXPECT_EQ(planned->operation_id.size(), 36u);
}

// Matching installed and offered versions with every file right and recorded is the only shape
// shown that yields update_required false with both totals zero.
TEST_F(PlanUpdateTest, EverythingRightAndRecordedNeedsNoUpdate) {
    write_game_file("bin/game", "game");
    write_game_file("data/a.pak", "a");
    install("2.0.0", {installed_file("bin/game", "game"), installed_file("data/a.pak", "a")});
    const auto planned = plan(manifest_of("2.0.0", {manifest_file("bin/game", "game"), manifest_file("data/a.pak", "a")}));
    ASSERT_TRUE(planned.ok());
    EXPECT_FALSE(planned->update_required);
    EXPECT_EQ(planned->reason, "Installed version 2.0.0 is already valid.");
    EXPECT_EQ(planned->total_download_bytes, 0u);
    EXPECT_EQ(planned->required_disk_bytes, 0u);
    EXPECT_TRUE(planned->files_to_download.empty());
    EXPECT_TRUE(planned->managed_files_to_remove.empty());
}

// With no installed release there is no from_version and nothing recorded. The right file is kept
// and nothing counts toward disk bytes, but the update is still required.
TEST_F(PlanUpdateTest, WithoutAnInstalledReleaseRightFilesAreKeptButTheUpdateIsRequired) {
    write_game_file("bin/game", "game");
    const auto planned = plan(manifest_of("2.0.0", {manifest_file("bin/game", "game")}));
    ASSERT_TRUE(planned.ok());
    EXPECT_FALSE(planned->from_version.has_value());
    EXPECT_EQ(paths_of(planned->files_already_valid), Strings{"bin/game"});
    EXPECT_TRUE(planned->update_required);
    EXPECT_EQ(planned->reason, "Update to 2.0.0 is required.");
    EXPECT_EQ(planned->required_disk_bytes, 0u);
}

struct VersionCase {
    const char* installed;
    const char* offered;
    bool refused;
    // For rows not refused, the test checks this flag with no file to download, so it reflects the
    // version comparison alone.
    bool update_required;  // with every file right on disk and recorded
};

// Build metadata takes part in the comparison here. An installed version carrying it, at equal or
// higher precedence, is refused. An offer with it is accepted but required, because the version
// text differs.
TEST_F(PlanUpdateTest, RefusesOnlyAnInstalledVersionThatRanksAboveTheOffer) {
    const VersionCase cases[] = {
        {"1.3.0", "1.2.0", true, false},
        {"1.2.0+build.5", "1.2.0", true, false},  // equal precedence, only the installed one has build metadata
        {"1.2.0+build.10", "1.2.0+build.9", true, false},
        {"1.2.0-rc.1", "1.2.0", false, true},  // a pre-release of the offered version
        {"1.2.0", "1.2.0+build.5", false, true},  // the texts differ, so the update is required
        {"1.2.0", "1.2.0", false, false},
        {"1.1.9", "1.2.0", false, true},
    };
    // Written once outside the loop; each case only records a new install row, so
    // files_to_download stays empty throughout.
    write_game_file("bin/game", "game");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.installed << " installed, " << c.offered << " offered");
        install(c.installed, {installed_file("bin/game", "game", c.installed)});
        const auto planned = plan(manifest_of(c.offered, {manifest_file("bin/game", "game")}));
        // A refusal is a non-retryable UpdatePlanning error with fixed messages and operation
        // "plan.downgrade".
        if (c.refused) {
            ASSERT_FALSE(planned.ok());
            EXPECT_EQ(planned.error().kind, core::ErrorKind::UpdatePlanning);
            EXPECT_EQ(planned.error().user_message, "Installed game version is newer than the update server release.");
            EXPECT_EQ(planned.error().diagnostic_message, "version downgrade is rejected by default");
            EXPECT_EQ(planned.error().operation, "plan.downgrade");
            EXPECT_FALSE(planned.error().retryable);
            continue;
        }
        ASSERT_TRUE(planned.ok()) << planned.error().diagnostic_message;
        EXPECT_EQ(planned->from_version->as_str(), c.installed);
        EXPECT_EQ(planned->update_required, c.update_required);
        EXPECT_TRUE(planned->files_to_download.empty());
    }
}

TEST_F(PlanUpdateTest, PointerAndManifestVersionsMustBeTheSameText) {
    // "1.2.0+build" has the same precedence as "1.2.0" and is still refused, so pointer and
    // manifest are compared as text.
    for (const char* latest : {"1.2.0+build", "1.2.1", "1.2.0-rc.1"}) {
        SCOPED_TRACE(latest);
        const auto planned = plan(manifest_of("1.2.0", {manifest_file("bin/game", "game")}), latest);
        ASSERT_FALSE(planned.ok());
        EXPECT_EQ(planned.error().kind, core::ErrorKind::ManifestValidation);
        EXPECT_EQ(planned.error().user_message, "Update metadata is inconsistent.");
        EXPECT_EQ(planned.error().diagnostic_message, "latest pointer version differs from manifest version");
        EXPECT_EQ(planned.error().operation, "plan.latest_pointer");
    }
}

TEST_F(PlanUpdateTest, ManifestPathsIntoStagingOrRollbackAreRefused) {
    // The bare ".staging" entry is refused too, not only paths below it; the error comes from the
    // managed game path check, so its kind is Filesystem.
    for (const char* path : {".staging/x", ".rollback/deep/x", ".staging"}) {
        SCOPED_TRACE(path);
        write_game_file("bin/game", "game");
        const auto planned = plan(manifest_of("1.0.0", {manifest_file("bin/game", "game"), manifest_file(path, "x")}));
        ASSERT_FALSE(planned.ok());
        EXPECT_EQ(planned.error().kind, core::ErrorKind::Filesystem);
        EXPECT_EQ(planned.error().diagnostic_message, "runtime path escapes the configured runtime root");
        EXPECT_EQ(planned.error().operation, "runtime.managed_game_path");
    }
}

TEST_F(PlanUpdateTest, AnUnreadableInstalledRowComesBeforeAnyFileFailure) {
    // The rows are read while the files are hashed; the rows' failure is still the one returned, as when
    // the rows are read first.
    write_game_file("bin/game", "game");
    install("1.0.0", {installed_file("bin/game", "game")});
    // Spoils the digest text of every installed row, so reading the rows fails.
    ASSERT_EQ(sqlite3_exec(connection_.get(), "UPDATE installed_files SET sha256 = 'not a digest'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // The ".staging/x" entry would fail with a Filesystem error. Expecting Database shows the row
    // failure is the one reported, even though both work in parallel.
    const auto planned = plan(manifest_of("1.0.0", {manifest_file("bin/game", "game"), manifest_file(".staging/x", "x")}));
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(planned.error().kind, core::ErrorKind::Database);
    EXPECT_EQ(planned.error().diagnostic_message, "stored SHA-256 digest is invalid");
}

TEST_F(PlanUpdateTest, RequiredDiskBytesStopsAtTheLargestValue) {
    // Three removed rows of the largest size SQLite can hold add up to more than 64 bits.
    constexpr std::uint64_t kHuge = INT64_MAX;
    std::vector<core::InstalledFile> rows;
    for (const char* path : {"old/1", "old/2", "old/3"}) {
        auto row = installed_file(path, "x");
        row.size_bytes = kHuge;
        rows.push_back(row);
    }
    install("1.0.0", rows);
    const auto planned = plan(manifest_of("1.0.0", {manifest_file("bin/game", "game")}));
    ASSERT_TRUE(planned.ok()) << planned.error().diagnostic_message;
    EXPECT_EQ(planned->required_disk_bytes, UINT64_MAX);
    // bin/game is not on disk, so its 4 manifest bytes are downloaded. The disk total clamps at
    // UINT64_MAX either way.
    EXPECT_EQ(planned->total_download_bytes, 4u);

    // saturating_add is constexpr, so its clamping is checked at compile time, right at and just
    // past the limit.
    static_assert(saturating_add(UINT64_MAX - 1, 1) == UINT64_MAX);
    static_assert(saturating_add(UINT64_MAX, 1) == UINT64_MAX);
    static_assert(saturating_add(2, 3) == 5);
}

TEST_F(PlanUpdateTest, ReadsButNeverWritesTheGameFolderOrTheDatabase) {
    // Damaged bin/game plus a recorded "gone" row give a plan with both a download and a removal;
    // afterwards file content, both rows and the release version are still as installed.
    write_game_file("bin/game", "damaged");
    install("1.0.0", {installed_file("bin/game", "game"), installed_file("gone", "x")});
    ASSERT_TRUE(plan(manifest_of("1.1.0", {manifest_file("bin/game", "game")})).ok());
    EXPECT_EQ(zorvek::testing::read_file(game_path("bin/game")), "damaged");
    const auto rows = database().list_installed_files();
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), 2u);
    const auto release = database().get_installed_release();
    ASSERT_TRUE(release.ok() && release->has_value());
    EXPECT_EQ(release->value().version.as_str(), "1.0.0");
}

}  // namespace
}  // namespace zorvek::update
