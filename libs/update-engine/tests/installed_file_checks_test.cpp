/*
 * Exercises the two disk checks of installed game files. verify_installed_files walks the
 * installed rows in order and gives one verdict, stopping at the first file that is wrong, missing
 * or a link, or at a path the runtime layout refuses, which becomes an error.
 * check_manifest_files_on_disk gives one verdict per manifest entry in list order, treats a
 * missing game folder as missing files, and fails the whole call on any refused path. An optional
 * cancellation watch turns a set flag into an error instead of a verdict.
 */
#include "zorvek/update/installed_file_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game_folder_fixture.hpp"

namespace zorvek::update {
namespace {

using namespace test;
namespace fs = std::filesystem;

using InstalledFileChecksTest = GameFolderTest;

// Forty rows whose files are all right, with one damage planted at each listed index.
struct VerifyCase {
    const char* name;
    std::optional<std::size_t> damaged;        // this file's bytes changed on disk
    std::optional<std::size_t> escaping;       // this row's path points into the staging folder
    std::optional<std::size_t> linked;         // this file replaced by a link to a right copy
    std::optional<std::size_t> missing;        // this file deleted
    bool expect_error;
    bool expect_valid;
};

TEST_F(InstalledFileChecksTest, VerifyGivesTheVerdictOfAFileByFileRun) {
    // The paired cases show the order rule: an escaping path at row 4 is reached before the damage
    // at row 30 and gives an error, while damage at row 4 ends the run with false before row 30 is
    // reached.
    const VerifyCase cases[] = {
        {"all right", {}, {}, {}, {}, false, true},
        {"one damaged file", 27, {}, {}, {}, false, false},
        {"one link", {}, {}, 3, {}, false, false},
        {"one missing file", {}, {}, {}, 39, false, false},
        {"an escaping path before a damaged file", 30, 4, {}, {}, true, false},
        {"a damaged file before an escaping path", 4, 30, {}, {}, false, false},
        {"a missing file before an escaping path", {}, 30, {}, 0, false, false},
        {"only an escaping path, last", {}, 39, {}, {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new root and database, so files from an earlier case cannot carry over.
        fresh_root();
        std::vector<core::InstalledFile> rows;
        for (std::size_t i = 0; i < 40; ++i) {
            // Row sizes and fill letters differ: row 27 holds 1999 bytes of 'b', written to
            // data/127.bin.
            const std::string bytes(1000 + i * 37, static_cast<char>('a' + i % 26));
            std::string path = "data/" + std::to_string(100 + i) + ".bin";
            // A path under .staging is refused by the runtime path rule; the row is listed, but no
            // file is written for it.
            if (c.escaping == i) {
                path = ".staging/" + path;
            }
            rows.push_back(installed_file(path, bytes));
            if (c.escaping == i) {
                continue;
            }
            // Damage drops the first byte and appends '!', so the size stays the same and only the
            // digest shows the file is wrong.
            write_game_file(path, c.damaged == i ? bytes.substr(1) + "!" : bytes);
            if (c.linked == i) {
                // The link target lies outside the runtime root and holds the right bytes, so the
                // false verdict comes from the link itself.
                zorvek::testing::write_file(temp_ / "copy", bytes);
                fs::remove(game_path(path));
                fs::create_symlink(temp_ / "copy", game_path(path));
            }
            if (c.missing == i) {
                fs::remove(game_path(path));
            }
        }
        const auto verified = verify_installed_files(paths(), rows);
        ASSERT_EQ(verified.ok(), !c.expect_error);
        if (c.expect_error) {
            EXPECT_EQ(verified.error().kind, core::ErrorKind::Filesystem);
            EXPECT_EQ(verified.error().operation, "runtime.managed_game_path");
        } else {
            EXPECT_EQ(verified.value(), c.expect_valid);
        }
    }
}

TEST_F(InstalledFileChecksTest, ChecksOfManifestFilesComeBackInListOrder) {
    std::vector<contract::ManifestFile> files;
    std::vector<bool> expected;
    for (std::size_t i = 0; i < 500; ++i) {
        const std::string path = "f/" + std::to_string(i);
        const std::string bytes = "bytes " + std::to_string(i * i);
        files.push_back(manifest_file(path, bytes));
        // About six in eleven files are right; the rest get a trailing '?' when i is even and are
        // left missing when i is odd. For row 1, 7919 mod 11 is 10, so its file is missing.
        const bool right = (i * 7919) % 11 < 6;
        if (right) {
            write_game_file(path, bytes);
        } else if (i % 2 == 0) {
            write_game_file(path, bytes + "?");
        }
        expected.push_back(right);
    }
    const auto checked = check_manifest_files_on_disk(paths(), files);
    ASSERT_TRUE(checked.ok()) << checked.error().diagnostic_message;
    // Each flag sits at its entry's index, and a wrong file and a missing file both read false.
    EXPECT_EQ(checked.value(), expected);

    EXPECT_TRUE(check_manifest_files_on_disk(paths(), {}).value().empty());

    // One refused .rollback path among 501 entries fails the whole call, and no partial list is
    // returned.
    files.insert(files.begin() + 250, manifest_file(".rollback/x", "x"));
    const auto refused = check_manifest_files_on_disk(paths(), files);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().operation, "runtime.managed_game_path");
}

// Nothing installed yet, not even the game folder: no file is there, and a path that breaks its rule is
// still refused.
TEST_F(InstalledFileChecksTest, WithoutAGameFolderNoFileIsThereAndPathsAreStillJudged) {
    std::vector<contract::ManifestFile> files;
    for (std::size_t i = 0; i < 500; ++i) {
        const std::string path = "f/" + std::to_string(i);
        const std::string bytes = "bytes " + std::to_string(i);
        files.push_back(manifest_file(path, bytes));
        write_game_file(path, bytes);
    }
    ASSERT_EQ(check_manifest_files_on_disk(paths(), files).value(), std::vector<bool>(500, true));

    fs::remove_all(paths().game_dir);
    // With the game folder gone, every entry reads false rather than failing the call.
    const auto checked = check_manifest_files_on_disk(paths(), files);
    ASSERT_TRUE(checked.ok()) << checked.error().diagnostic_message;
    EXPECT_EQ(checked.value(), std::vector<bool>(500, false));

    // Path rules are still judged without a game folder, so the .staging entry at index 400 is
    // refused.
    files.insert(files.begin() + 400, manifest_file(".staging/x", "x"));
    const auto refused = check_manifest_files_on_disk(paths(), files);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().operation, "runtime.managed_game_path");
}

// A watched flag that is clear changes no verdict; once set, both checks end with its cancellation error,
// not with a verdict on the files.
TEST_F(InstalledFileChecksTest, AWatchedFlagEndsBothChecksWithItsCancellationError) {
    std::vector<contract::ManifestFile> files;
    std::vector<core::InstalledFile> rows;
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string path = "f/" + std::to_string(i);
        const std::string bytes(300000 + i, static_cast<char>('a' + i % 26));
        files.push_back(manifest_file(path, bytes));
        rows.push_back(installed_file(path, bytes));
        write_game_file(path, bytes);
    }
    const CancellationToken token;
    // The watch pairs the token with the operation name that a cancellation error carries.
    const std::optional<CancellationWatch> watch = CancellationWatch{token, "check.cancel"};
    EXPECT_EQ(check_manifest_files_on_disk(paths(), files, watch).value(), std::vector<bool>(40, true));
    EXPECT_TRUE(verify_installed_files(paths(), rows, watch).value());

    // From here on, both calls return the cancellation error even though every file on disk is
    // right.
    token.cancel();
    const auto checked = check_manifest_files_on_disk(paths(), files, watch);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().user_message, "Update operation was cancelled.");
    EXPECT_EQ(checked.error().operation, "check.cancel");
    const auto verified = verify_installed_files(paths(), rows, watch);
    ASSERT_FALSE(verified.ok()) << "a cancelled verification is no verdict on the installation";
    EXPECT_EQ(verified.error().user_message, "Update operation was cancelled.");
    EXPECT_EQ(verified.error().operation, "check.cancel");
    EXPECT_TRUE(token.is_cancelled()) << "the checks read the flag, never clear it";
}

}  // namespace
}  // namespace zorvek::update
