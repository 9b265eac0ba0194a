/*
 * Exercises the core's file layer on real files in a temporary folder. It covers SHA-256 of
 * buffers and files, and verification of a downloaded file, which checks link, file kind, size and
 * then digest. It also covers checked copies, DurableCopyBatch copies, placements and mode changes
 * with deferred flushing, and atomic writes through a sibling .tmp name. Checks of installed files
 * run through a reusable FileHasher with a checkpoint called before each read. Tests that could
 * hang or change process-wide limits run the call in a forked child and judge it by exit status.
 */
#include "zorvek/core/file_verifier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zorvek/testing/enforced_file_permissions.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "launcher_error_expect.hpp"

namespace zorvek::core {
namespace {

namespace fs = std::filesystem;
using zorvek::testing::read_file;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// The SHA-256 of the empty input and of "abc", as the first Sha256 test asserts through
// sha256_hex.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The system's error text for a missing path, expected as source_message when an open or stat
// fails.
constexpr const char* kNotFound = "No such file or directory";

// Builds the expected digest with the same sha256_hex the code under test uses, so each check
// compares digests of known bytes.
contract::Sha256Hex digest_of(std::string_view bytes) { return contract::Sha256Hex::from_str(sha256_hex(bytes)).value(); }

// Sorted names in one folder. The tests use it to prove that no temporary entry is left behind.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A text bigger than two read buffers, with NUL bytes in it.
std::string large_content() {
    std::string bytes;
    // Byte i is i * 31 mod 256. Since 31 is odd, every byte value appears, NUL first. With a read
    // buffer of B bytes the text is 2B + 17 long, so a read loop does two full reads and a short
    // third.
    for (std::size_t i = 0; bytes.size() < 2 * kFileReadBufferSize + 17; ++i) {
        bytes.push_back(static_cast<char>(i * 31 % 256));
    }
    return bytes;
}

constexpr std::string_view kFilesystem = "Local filesystem operation failed.";

TEST(Sha256, HashesBuffersAndFilesAlike) {
    EXPECT_EQ(sha256_hex(""), kEmptyDigest);
    EXPECT_EQ(sha256_hex("abc"), kAbcDigest);
    EXPECT_EQ(sha256_hex(std::string("a\0b", 3)), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138")
        << "the NUL byte is part of the buffer";

    TempFolder temp;
    const std::string content = large_content();
    write_file(temp / "large", content);
    write_file(temp / "empty", "");
    write_file(temp / "abc", "abc");
    EXPECT_EQ(sha256_file(temp / "large").value(), sha256_hex(content));
    EXPECT_EQ(sha256_file(temp / "empty").value(), kEmptyDigest);
    EXPECT_EQ(sha256_file(temp / "abc").value(), kAbcDigest);
}

TEST(Sha256, ReportsOpenAndReadFailures) {
    TempFolder temp;
    const auto missing = sha256_file(temp / "missing");
    ASSERT_FALSE(missing.ok());
    expect_launcher_error(missing.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to open file for hashing: " + (temp / "missing").string(), "file.sha256");
    EXPECT_EQ(missing.error().source_message, kNotFound);

    // A folder opens for reading but the read fails, so the error is the read one with "Is a
    // directory" as source.
    fs::create_directory(temp / "folder");
    const auto folder = sha256_file(temp / "folder");
    ASSERT_FALSE(folder.ok());
    expect_launcher_error(folder.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to read file for hashing: " + (temp / "folder").string(), "file.sha256");
    EXPECT_EQ(folder.error().source_message, "Is a directory");
}

class VerifyDownloadedFile : public ::testing::Test {
protected:
    TempFolder temp;
};

TEST_F(VerifyDownloadedFile, AcceptsTheExpectedBytes) {
    write_file(temp / "empty", "");
    // An empty file with expected size 0 is accepted. Its digest is compared like any other.
    EXPECT_TRUE(verify_downloaded_file(temp / "empty", digest_of(""), 0).ok());
    const std::string content = large_content();
    write_file(temp / "large", content);
    EXPECT_TRUE(verify_downloaded_file(temp / "large", digest_of(content), content.size()).ok());
}

TEST_F(VerifyDownloadedFile, RefusesALinkBeforeLookingAtItsSize) {
    write_file(temp / "real", "payload");
    fs::create_symlink(temp / "real", temp / "link");
    // Right size and digest for the file the link names: only the link test can refuse it.
    for (const std::uint64_t size : {std::uint64_t{7}, std::uint64_t{99}}) {
        // Size 99 is wrong for the target as well, yet the error is still the link one, which
        // shows the link test comes before the size test.
        const auto verified = verify_downloaded_file(temp / "link", digest_of("payload"), size);
        ASSERT_FALSE(verified.ok());
        expect_launcher_error(verified.error(), ErrorKind::Filesystem, "Downloaded file is not allowed.",
                     "downloaded file is a symlink", "file.verify");
        EXPECT_FALSE(verified.error().source_message.has_value());
    }
    // A dangling link is refused the same way, so the check looks at the link itself and not at
    // what it names.
    fs::create_symlink(temp / "nowhere", temp / "dangling");
    EXPECT_EQ(verify_downloaded_file(temp / "dangling", digest_of(""), 0).error().diagnostic_message,
              "downloaded file is a symlink");
}

TEST_F(VerifyDownloadedFile, ComparesTheSizeBeforeTheDigest) {
    write_file(temp / "short", "1234567");
    // Both the size and the digest are wrong: the size is reported.
    const auto wrong_size = verify_downloaded_file(temp / "short", digest_of("other"), 10);
    ASSERT_FALSE(wrong_size.ok());
    // A size mismatch is a HashMismatch error with its own user message. The diagnostic names the
    // expected count, the found count and the path.
    expect_launcher_error(wrong_size.error(), ErrorKind::HashMismatch, "Downloaded file size is invalid.",
                 "expected 10 bytes but found 7 bytes in " + (temp / "short").string(), "file.verify");
}

// Only a regular file is a download: a FIFO would block the open or the read forever, a device may never
// end, a folder cannot be hashed. Each is refused at once, whatever size is expected. The check runs in a
// child process with an alarm, so that a hang fails the test instead of stalling it.
TEST_F(VerifyDownloadedFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    fs::create_directory(temp / "folder");
    struct stat folder_info {};
    ASSERT_EQ(::stat((temp / "folder").c_str(), &folder_info), 0);
    // The folder case expects exactly the folder's own st_size, so a size comparison alone would
    // not refuse it.
    const struct {
        fs::path path;
        std::uint64_t size;
    } cases[] = {
        {temp / "fifo", 0},
        {temp / "fifo", 10},
        {"/dev/zero", 0},
        {"/dev/null", 0},
        {temp / "folder", static_cast<std::uint64_t>(folder_info.st_size)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " expecting " + std::to_string(c.size));
        // Forked for each case. The child runs the check under a 10-second alarm and reports by
        // exit code. SIGALRM kills a hung child, which the parent then sees as not WIFEXITED.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);
            // digest_of("") is never reached for these paths: only the refusal for a file that is
            // not regular counts as success.
            const auto verified = verify_downloaded_file(c.path, digest_of(""), c.size);
            const bool refused = !verified.ok() && verified.error().kind == ErrorKind::Filesystem &&
                                 verified.error().user_message == "Downloaded file is not allowed." &&
                                 verified.error().diagnostic_message == "downloaded file is not a regular file" &&
                                 verified.error().operation == "file.verify";
            ::_exit(refused ? 0 : 1);
        }
        // The parent waits for that exact child before judging. A signal death fails the
        // assertion, and a wrong error fails through exit code 1.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the check hung or crashed (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused as a file that is not regular";
    }
}

TEST_F(VerifyDownloadedFile, RefusesAnotherDigest) {
    write_file(temp / "file", "abd");
    const auto verified = verify_downloaded_file(temp / "file", digest_of("abc"), 3);
    ASSERT_FALSE(verified.ok());
    // Right size but other bytes: the digest comparison fails with its own user message and
    // diagnostic under the same HashMismatch kind.
    expect_launcher_error(verified.error(), ErrorKind::HashMismatch, "Downloaded file integrity check failed.",
                 "SHA-256 mismatch after download", "file.verify");
}

TEST_F(VerifyDownloadedFile, ReportsAMissingFile) {
    // A missing file fails at the inspection step, before any size or digest check, with the
    // system's text as source.
    const auto verified = verify_downloaded_file(temp / "missing.pak", digest_of(""), 0);
    ASSERT_FALSE(verified.ok());
    expect_launcher_error(verified.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to inspect downloaded file: " + (temp / "missing.pak").string(), "file.verify");
    EXPECT_EQ(verified.error().source_message, kNotFound);
}

// A fresh folder on /dev/shm, removed at the end of the test, where that is a file system other than
// the temp folder's; none otherwise.
class OtherFileSystemFolder {
public:
    // Leaves path_ empty when either stat fails or /dev/shm has the same st_dev as `near`, since
    // only a different device proves a second file system. A failing mkdtemp also leaves it empty.
    explicit OtherFileSystemFolder(const std::filesystem::path& near) {
        struct stat near_info {};
        struct stat shm_info {};
        if (::stat(near.c_str(), &near_info) != 0 || ::stat("/dev/shm", &shm_info) != 0 ||
            near_info.st_dev == shm_info.st_dev) {
            return;
        }
        std::string pattern = "/dev/shm/zorvek-test-XXXXXX";
        // mkdtemp replaces XXXXXX in place in the buffer, so path_ takes the name actually made.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // Copying is deleted so that two owners never remove the same folder.
    OtherFileSystemFolder(const OtherFileSystemFolder&) = delete;
    OtherFileSystemFolder& operator=(const OtherFileSystemFolder&) = delete;
    // The error_code overload keeps cleanup in the destructor from throwing.
    ~OtherFileSystemFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    bool available() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class CopyFileChecked : public ::testing::Test {
protected:
    TempFolder temp;
};

TEST_F(CopyFileChecked, CopiesIntoANewFolderAndReplacesAnExistingFile) {
    const std::string content = large_content();
    write_file(temp / "source", content);
    const fs::path destination = temp / "game/bin/data.pak";
    // The copy makes the missing parents game/bin itself. The result is the number of bytes
    // copied.
    const auto copied = copy_file_checked(temp / "source", destination);
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(copied.value(), content.size());
    EXPECT_EQ(read_file(destination), content);

    write_file(temp / "source", "new");
    EXPECT_EQ(copy_file_checked(temp / "source", destination).value(), 3u);
    EXPECT_EQ(read_file(destination), "new");
    EXPECT_EQ(entries(temp / "game/bin"), std::vector<std::string>{"data.pak"}) << "no temporary file is left";
}

TEST_F(CopyFileChecked, ReplacesALinkAtTheDestinationAndLeavesItsTargetAlone) {
    fs::create_directories(temp / "outside");
    fs::create_directories(temp / "game");
    write_file(temp / "outside/victim", "must stay");
    fs::create_symlink(temp / "outside/victim", temp / "game/file");
    write_file(temp / "source", "game bytes");

    // The link at the destination is replaced by a regular file. Its target is never opened for
    // writing, so it keeps its bytes.
    ASSERT_TRUE(copy_file_checked(temp / "source", temp / "game/file").ok());
    EXPECT_FALSE(fs::is_symlink(temp / "game/file"));
    EXPECT_EQ(read_file(temp / "game/file"), "game bytes");
    EXPECT_EQ(read_file(temp / "outside/victim"), "must stay");

    // A link to a folder is replaced too, not copied into.
    fs::create_symlink(temp / "outside", temp / "game/dirlink");
    ASSERT_TRUE(copy_file_checked(temp / "source", temp / "game/dirlink").ok());
    EXPECT_EQ(read_file(temp / "game/dirlink"), "game bytes");
    // Nothing was written into the folder the link named.
    EXPECT_EQ(entries(temp / "outside"), std::vector<std::string>{"victim"});
}

TEST_F(CopyFileChecked, CopiesToANameOfTheLongestLengthTheFileSystemTakes) {
    write_file(temp / "source", "game bytes");
    // 255 bytes is the longest name common file systems take. For both lengths the copy still
    // succeeds and leaves only the two final names.
    for (const std::size_t length : {std::size_t{248}, std::size_t{255}}) {
        SCOPED_TRACE(length);
        const fs::path destination = temp / "game" / std::string(length, 'n');
        const auto copied = copy_file_checked(temp / "source", destination);
        ASSERT_TRUE(copied.ok()) << copied.error().diagnostic_message << ": "
                                 << copied.error().source_message.value_or("");
        EXPECT_EQ(read_file(destination), "game bytes");
    }
    EXPECT_EQ(entries(temp / "game").size(), 2u) << "no temporary file is left";
}

TEST_F(CopyFileChecked, KeepsThePermissionBits) {
    write_file(temp / "game.bin", "#!/bin/sh\n");
    fs::permissions(temp / "game.bin", fs::perms(0750));
    write_file(temp / "data", "x");
    fs::permissions(temp / "data", fs::perms(0604));
    write_file(temp / "old", "old");
    fs::permissions(temp / "old", fs::perms(0600));

    ASSERT_TRUE(copy_file_checked(temp / "game.bin", temp / "out/game.bin").ok());
    ASSERT_TRUE(copy_file_checked(temp / "data", temp / "out/data").ok());
    // Copying over an existing file: the replaced file's 0600 is dropped for the source's 0750.
    ASSERT_TRUE(copy_file_checked(temp / "game.bin", temp / "old").ok());
    EXPECT_EQ(fs::status(temp / "out/game.bin").permissions(), fs::perms(0750));
    EXPECT_EQ(fs::status(temp / "out/data").permissions(), fs::perms(0604));
    EXPECT_EQ(fs::status(temp / "old").permissions(), fs::perms(0750)) << "the source's bits, not the old file's";
}

TEST_F(CopyFileChecked, RefusesALinkAsSource) {
    write_file(temp / "real", "x");
    fs::create_symlink(temp / "real", temp / "link");
    // The parent folder is made before the source is inspected, so "out" exists while no copy is
    // made in it.
    const auto copied = copy_file_checked(temp / "link", temp / "out/copy");
    ASSERT_FALSE(copied.ok());
    expect_launcher_error(copied.error(), ErrorKind::Filesystem, "Source file is not allowed.", "source file is a symlink",
                 "file.copy");
    EXPECT_FALSE(fs::exists(temp / "out/copy"));
    EXPECT_TRUE(fs::is_directory(temp / "out")) << "the parent folder is made first";
}

// Copies through a batch are checked and placed exactly as single copies are; only their syncing waits for
// make_durable, which flushes each file system once and leaves the batch empty for reuse.
TEST_F(CopyFileChecked, BatchCopiesArePlacedLikeSingleOnesAndMadeDurableTogether) {
    const std::string content = large_content();
    write_file(temp / "big", content);
    write_file(temp / "tool", "#!/bin/sh\n");
    fs::permissions(temp / "tool", fs::perms(0750));
    fs::create_directories(temp / "outside");
    fs::create_directories(temp / "game");
    write_file(temp / "outside/victim", "must stay");
    fs::create_symlink(temp / "outside/victim", temp / "game/linked.pak");
    fs::create_symlink(temp / "big", temp / "source-link");

    // One batch for several copies. A refused copy does not undo or block the others.
    DurableCopyBatch batch;
    EXPECT_EQ(batch.copy(temp / "big", temp / "game/data/big.pak").value(), content.size());
    EXPECT_EQ(batch.copy(temp / "tool", temp / "game/bin/tool").value(), 10u);
    EXPECT_EQ(batch.copy(temp / "tool", temp / "game/linked.pak").value(), 10u);
    const auto refused = batch.copy(temp / "source-link", temp / "game/data/refused.pak");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().diagnostic_message, "source file is a symlink");
    EXPECT_EQ(batch.pending_file_systems(), 1u) << "three folders, one file system";

    // make_durable flushes and empties the pending set, so the batch can take new work.
    ASSERT_TRUE(batch.make_durable().ok());
    EXPECT_EQ(batch.pending_file_systems(), 0u);
    EXPECT_EQ(read_file(temp / "game/data/big.pak"), content);
    EXPECT_EQ(fs::status(temp / "game/bin/tool").permissions(), fs::perms(0750));
    EXPECT_FALSE(fs::is_symlink(temp / "game/linked.pak"));
    EXPECT_EQ(read_file(temp / "outside/victim"), "must stay");
    EXPECT_EQ(entries(temp / "game/data"), std::vector<std::string>{"big.pak"}) << "no temporary file is left";

    // Used again after make_durable; nothing pending makes make_durable a no-op.
    EXPECT_TRUE(batch.copy(temp / "tool", temp / "game/bin/tool2").ok());
    EXPECT_EQ(batch.pending_file_systems(), 1u);
    EXPECT_TRUE(batch.make_durable().ok());
    // A second make_durable with nothing pending succeeds and does nothing.
    EXPECT_TRUE(batch.make_durable().ok());
}

// A mode set through a batch is exactly the one asked for, whatever the umask, and goes to the file itself:
// a link or a folder in its place is refused and keeps what it names as it was.
TEST_F(CopyFileChecked, BatchSetsTheModeOfARegularFileOnly) {
    write_file(temp / "game.bin", "#!/bin/sh\n");
    fs::permissions(temp / "game.bin", fs::perms(0600));
    write_file(temp / "victim", "x");
    fs::permissions(temp / "victim", fs::perms(0600));
    fs::create_symlink(temp / "victim", temp / "link");
    fs::create_directory(temp / "folder");
    fs::permissions(temp / "folder", fs::perms(0700));

    DurableCopyBatch batch;
    // A successful change reports ModeChange::Set, and the file's file system becomes pending for
    // make_durable.
    const auto set = batch.set_mode(temp / "game.bin", 0755);
    ASSERT_TRUE(set.ok()) << set.error().diagnostic_message;
    EXPECT_EQ(set.value(), ModeChange::Set);
    EXPECT_EQ(fs::status(temp / "game.bin").permissions(), fs::perms(0755));
    EXPECT_EQ(batch.pending_file_systems(), 1u) << "the change is flushed with the batch";
    const struct {
        const char* name;
        std::string source_message;
    } refusals[] = {
        {"link", "Too many levels of symbolic links"},
        {"folder", "the path is not a regular file"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const auto set = batch.set_mode(temp / refusal.name, 0755);
        ASSERT_FALSE(set.ok());
        expect_launcher_error(set.error(), ErrorKind::Filesystem, kFilesystem,
                              "failed to set the mode of " + (temp / refusal.name).string(), "file.mode");
        EXPECT_EQ(set.error().source_message, refusal.source_message);
    }
    // Neither the link's target nor the folder changed mode.
    EXPECT_EQ(fs::status(temp / "victim").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(temp / "folder").permissions(), fs::perms(0700));
    EXPECT_TRUE(batch.make_durable().ok());
}

// Another user's file: its mode is not this user's to change, which the batch tells apart from a failure,
// and the file keeps its mode. As root the batch runs held to file ownership.
TEST_F(CopyFileChecked, BatchLeavesTheModeOfAnotherUsersFileAndSaysSo) {
    write_file(temp / "theirs.bin", "#!/bin/sh\n");
    fs::permissions(temp / "theirs.bin", fs::perms(0644));
    // Handing a file to another owner needs root; any other user skips the test.
    if (!zorvek::testing::give_to_another_user((temp / "theirs.bin").c_str())) {
        GTEST_SKIP() << "only root can hand a file to another user";
    }
    // Within this scope even root is held to ownership, so the batch sees the change refused as a
    // normal user would.
    const zorvek::testing::EnforcedFilePermissions enforced;
    DurableCopyBatch batch;
    const auto set = batch.set_mode(temp / "theirs.bin", 0755);
    ASSERT_TRUE(set.ok()) << set.error().diagnostic_message;
    // A refused change is a result and not an error. The mode stays 0644, and nothing is pending
    // since nothing changed.
    EXPECT_EQ(set.value(), ModeChange::NotPermitted);
    EXPECT_EQ(fs::status(temp / "theirs.bin").permissions(), fs::perms(0644));
    EXPECT_EQ(batch.pending_file_systems(), 0u);
}

// One flush per file system: destinations on two file systems (the temp folder and a tmpfs) are two.
TEST_F(CopyFileChecked, BatchFlushesEachFileSystemItWroteTo) {
    // Skipped where /dev/shm is missing or on the same device as the temp folder.
    const OtherFileSystemFolder other(temp.path());
    if (!other.available()) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path& shm_folder = other.path();
    write_file(temp / "source", "bytes");

    DurableCopyBatch batch;
    ASSERT_TRUE(batch.copy(temp / "source", temp / "a/copy").ok());
    ASSERT_TRUE(batch.copy(temp / "source", shm_folder / "copy").ok());
    ASSERT_TRUE(batch.copy(temp / "source", temp / "b/copy").ok());
    // Three copies on two devices: temp/a and temp/b share one entry in the pending set.
    EXPECT_EQ(batch.pending_file_systems(), 2u);
    EXPECT_TRUE(batch.make_durable().ok());
    EXPECT_EQ(batch.pending_file_systems(), 0u);
    EXPECT_EQ(read_file(shm_folder / "copy"), "bytes");
}

// A placement gives the source's file a second name instead of copying its bytes, with the same checks
// and the same atomic replacement as a copy; across file systems it is a copy.
TEST_F(CopyFileChecked, BatchPlacementsLinkTheSourceWhereTheFileSystemAllows) {
    // Inode number and link count of the entry itself, through lstat, not of what a link names.
    const auto inode_of = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return std::pair{info.st_ino, info.st_nlink};
    };
    write_file(temp / "staged", "new bytes");
    fs::permissions(temp / "staged", fs::perms(0755));
    fs::create_directories(temp / "outside");
    fs::create_directories(temp / "game");
    write_file(temp / "outside/victim", "must stay");
    write_file(temp / "game/old.pak", "old bytes");
    fs::create_symlink(temp / "outside/victim", temp / "game/linked.pak");
    fs::create_symlink(temp / "staged", temp / "source-link");

    DurableCopyBatch batch;
    for (const char* target : {"game/old.pak", "game/linked.pak", "game/new/deep/added.pak"}) {
        SCOPED_TRACE(target);
        // 9 is the length of "new bytes". Each target ends up as another name of the staged inode.
        ASSERT_EQ(batch.place(temp / "staged", temp / target).value(), 9u);
        EXPECT_EQ(read_file(temp / target), "new bytes");
        EXPECT_EQ(inode_of(temp / target).first, inode_of(temp / "staged").first) << "no byte was copied";
    }
    EXPECT_EQ(inode_of(temp / "staged").second, 4u) << "the staged name and three game names";
    EXPECT_EQ(read_file(temp / "outside/victim"), "must stay") << "a link at the destination is replaced";
    EXPECT_EQ(fs::status(temp / "game/new/deep/added.pak").permissions(), fs::perms(0755));
    // Placing a file where it already is changes nothing and leaves no temporary name behind.
    ASSERT_TRUE(batch.place(temp / "game/old.pak", temp / "staged").ok());
    // game/old.pak already names the staged inode, so the count stays 4 and no temporary name
    // stays in either folder.
    EXPECT_EQ(inode_of(temp / "staged").second, 4u);
    EXPECT_EQ(entries(temp / "game"), (std::vector<std::string>{"linked.pak", "new", "old.pak"}));
    EXPECT_EQ(entries(temp.path()), (std::vector<std::string>{"game", "outside", "source-link", "staged"}));

    const auto refused = batch.place(temp / "source-link", temp / "game/refused.pak");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().diagnostic_message, "source file is a symlink");
    EXPECT_FALSE(fs::exists(temp / "game/refused.pak"));
    // A missing source is an error too and makes nothing at the destination.
    EXPECT_FALSE(batch.place(temp / "missing", temp / "game/missing.pak").ok());
    EXPECT_TRUE(batch.make_durable().ok());

    // No hard link reaches another file system: the bytes are copied there.
    const OtherFileSystemFolder other(temp.path());
    if (!other.available()) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path& shm_folder = other.path();
    // A hard link cannot cross devices, so the placement copies the bytes. The staged link count
    // stays 4, and the copy keeps 0755.
    ASSERT_EQ(batch.place(temp / "staged", shm_folder / "copy").value(), 9u);
    EXPECT_EQ(read_file(shm_folder / "copy"), "new bytes");
    EXPECT_EQ(inode_of(temp / "staged").second, 4u);
    EXPECT_EQ(fs::status(shm_folder / "copy").permissions(), fs::perms(0755));
    EXPECT_EQ(entries(shm_folder), std::vector<std::string>{"copy"});
    EXPECT_TRUE(batch.make_durable().ok());
}

TEST_F(CopyFileChecked, ReportsEachFailingStep) {
    // A missing source fails at inspection, before any temporary file is made.
    const auto missing = copy_file_checked(temp / "missing", temp / "copy");
    ASSERT_FALSE(missing.ok());
    expect_launcher_error(missing.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to inspect source file: " + (temp / "missing").string(), "file.copy");
    EXPECT_EQ(missing.error().source_message, kNotFound);

    fs::create_directory(temp / "folder");
    // A folder passes inspection but fails as a copy, and the diagnostic names both paths.
    const auto folder = copy_file_checked(temp / "folder", temp / "copy");
    ASSERT_FALSE(folder.ok());
    expect_launcher_error(folder.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to copy file from " + (temp / "folder").string() + " to " + (temp / "copy").string(),
                 "file.copy");

    write_file(temp / "source", "x");
    fs::create_directories(temp / "target/occupied");
    // A non-empty folder at the destination cannot be replaced. The listing shows the temporary
    // copy beside it was removed again.
    const auto onto_folder = copy_file_checked(temp / "source", temp / "target");
    ASSERT_FALSE(onto_folder.ok());
    expect_launcher_error(onto_folder.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to copy file from " + (temp / "source").string() + " to " + (temp / "target").string(),
                 "file.copy");
    EXPECT_TRUE(onto_folder.error().source_message.has_value());
    EXPECT_EQ(entries(temp.path()), (std::vector<std::string>{"folder", "source", "target"}))
        << "the temporary copy is removed";

    write_file(temp / "blocker", "a file where a folder should be");
    // A file where a parent folder should be fails while making parents, under file.create_parent.
    // The path is blocker/sub, the first folder that cannot be made.
    const auto parent = copy_file_checked(temp / "source", temp / "blocker/sub/copy");
    ASSERT_FALSE(parent.ok());
    expect_launcher_error(parent.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to create directory: " + (temp / "blocker/sub").string(), "file.create_parent");
    EXPECT_TRUE(parent.error().source_message.has_value());
}

TEST(CreateParentDirectories, MakesEveryMissingAncestor) {
    TempFolder temp;
    ASSERT_TRUE(create_parent_directories(temp / "a/b/c/file").ok());
    EXPECT_TRUE(fs::is_directory(temp / "a/b/c"));
    EXPECT_FALSE(fs::exists(temp / "a/b/c/file"));
    EXPECT_TRUE(create_parent_directories(temp / "a/b/c/file").ok());
    // A path with no parent to make, the root or a bare name, succeeds without doing anything.
    EXPECT_TRUE(create_parent_directories("/").ok());
    EXPECT_TRUE(create_parent_directories("bare-name").ok());
}

TEST(ManagedGamePath, WrapsThePathErrorAsAFilesystemError) {
    // Managed game paths are placed under the game folder of the runtime root.
    const auto paths = runtime_paths_from_root("/srv/z").value();
    EXPECT_EQ(managed_game_path(paths, contract::ManagedPath::from_string("bin/game").value()).value().native(),
              "/srv/z/game/bin/game");
    // A managed path into .rollback is refused by the runtime path rules. The refusal comes back
    // as a Filesystem error with no source message.
    const auto refused = managed_game_path(paths, contract::ManagedPath::from_string(".rollback/x").value());
    ASSERT_FALSE(refused.ok());
    expect_launcher_error(refused.error(), ErrorKind::Filesystem, kFilesystem,
                 "runtime path escapes the configured runtime root", "runtime.managed_game_path");
    EXPECT_FALSE(refused.error().source_message.has_value());

    // The conversion keeps the caller's operation, and a CreateDirectory error becomes "failed to
    // create runtime directory: " plus the path.
    const auto converted = runtime_path_error_to_launcher_error(
        RuntimePathError{RuntimePathErrorKind::CreateDirectory, "/srv/z/launcher"}, "update_service.create_runtime");
    expect_launcher_error(converted, ErrorKind::Filesystem, kFilesystem, "failed to create runtime directory: /srv/z/launcher",
                 "update_service.create_runtime");
}

TEST(AtomicTempPath, ReplacesTheExtensionWithTmp) {
    struct Case {
        const char* target;
        const char* temp;
    };
    // Only the last extension is replaced: archive.tar.gz gives archive.tar.tmp. A name without an
    // extension, a dot name and a name already ending in .tmp get .tmp appended, so plan.tmp never
    // uses itself. A dot in a folder name is ignored, and state.json and state.txt share one
    // temporary name.
    const Case cases[] = {
        {"/s/plan.json", "/s/plan.tmp"},
        {"/s/archive.tar.gz", "/s/archive.tar.tmp"},
        {"/s/launcher", "/s/launcher.tmp"},
        {"/s/.env", "/s/.env.tmp"},
        {"/s/state.json", "/s/state.tmp"},
        {"/s/state.txt", "/s/state.tmp"},
        {"/s.d/launcher", "/s.d/launcher.tmp"},
        {"plan.json", "plan.tmp"},
        {"/s/plan.tmp", "/s/plan.tmp.tmp"},
        {"/s/.tmp", "/s/.tmp.tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(atomic_temp_path(c.target).native(), c.temp) << c.target;
    }
}

class WriteAtomic : public ::testing::Test {
protected:
    TempFolder temp;
};

TEST_F(WriteAtomic, CreatesTheFolderAndReplacesTheTarget) {
    const fs::path target = temp / "staging/op/plan.json";
    ASSERT_TRUE(write_atomic(target, "first").ok());
    EXPECT_EQ(read_file(target), "first");
    ASSERT_TRUE(write_atomic(target, std::string("sec\0nd", 6)).ok());
    EXPECT_EQ(read_file(target), std::string("sec\0nd", 6));
    // Only the target remains, because the temporary name was renamed over it.
    EXPECT_EQ(entries(temp / "staging/op"), std::vector<std::string>{"plan.json"});
}

TEST_F(WriteAtomic, ReplacesTheTargetInsteadOfWritingIntoIt) {
    // A second name for the old file shows whether its bytes were overwritten in place.
    for (const char* name : {"plan.json", "plan.tmp"}) {
        write_file(temp / name, "old");
        fs::create_hard_link(temp / name, temp / "witness");
        ASSERT_TRUE(write_atomic(temp / name, "new").ok()) << name;
        EXPECT_EQ(read_file(temp / name), "new") << name;
        EXPECT_EQ(read_file(temp / "witness"), "old") << name;
        fs::remove(temp / "witness");
    }
    // The write to plan.tmp went through plan.tmp.tmp, which is gone afterwards, so only the two
    // targets remain.
    EXPECT_EQ(entries(temp.path()), (std::vector<std::string>{"plan.json", "plan.tmp"}));

    // plan.tmp goes through a name of its own: when that one cannot be made, plan.tmp keeps its bytes.
    fs::create_directories(temp / "plan.tmp.tmp/inner");
    const auto blocked = write_atomic(temp / "plan.tmp", "newer");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().diagnostic_message,
              "failed to create temporary file: " + (temp / "plan.tmp.tmp").string());
    EXPECT_EQ(read_file(temp / "plan.tmp"), "new");
}

TEST_F(WriteAtomic, NeverWritesThroughALeftoverTemporaryEntry) {
    write_file(temp / "victim", "must stay");
    // A link left at plan.tmp is replaced, not opened through. victim keeps its bytes, and no
    // entry named plan.tmp is left.
    fs::create_symlink(temp / "victim", temp / "plan.tmp");
    ASSERT_TRUE(write_atomic(temp / "plan.json", "plan").ok());
    EXPECT_EQ(read_file(temp / "plan.json"), "plan");
    EXPECT_EQ(read_file(temp / "victim"), "must stay");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "plan.tmp")));

    // A longer leftover file at plan.tmp: its tail must not survive past the five new bytes.
    write_file(temp / "plan.tmp", "leftover of an earlier failed write, longer than the new bytes");
    ASSERT_TRUE(write_atomic(temp / "plan.json", "short").ok());
    EXPECT_EQ(read_file(temp / "plan.json"), "short");
}

TEST_F(WriteAtomic, ReportsEachFailingStep) {
    // A non-empty folder at state.tmp blocks the temporary file, so the target is never made.
    fs::create_directories(temp / "state.tmp/inner");
    const auto blocked_temp = write_atomic(temp / "state.json", "x");
    ASSERT_FALSE(blocked_temp.ok());
    expect_launcher_error(blocked_temp.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to create temporary file: " + (temp / "state.tmp").string(), "file.write_atomic");
    EXPECT_TRUE(blocked_temp.error().source_message.has_value());
    EXPECT_FALSE(fs::exists(temp / "state.json"));

    // The temporary file is written, but renaming it onto a non-empty folder fails. That step is
    // reported as "activate", and the folder is kept.
    fs::create_directories(temp / "target.json/inner");
    const auto onto_folder = write_atomic(temp / "target.json", "x");
    ASSERT_FALSE(onto_folder.ok());
    expect_launcher_error(onto_folder.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to activate file: " + (temp / "target.json").string(), "file.write_atomic");
    EXPECT_TRUE(fs::is_directory(temp / "target.json/inner"));

    write_file(temp / "blocker", "");
    // The parent is a file, so making it fails under file.create_parent before anything is
    // written.
    const auto parent = write_atomic(temp / "blocker/plan.json", "x");
    ASSERT_FALSE(parent.ok());
    expect_launcher_error(parent.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to create directory: " + (temp / "blocker").string(), "file.create_parent");
}

// A document of many pieces: the numbers 0 to count - 1 with a text each, in an array.
void write_numbers(json::Writer& writer, int count) {
    writer.begin_array();
    for (int i = 0; i < count; ++i) {
        writer.begin_object();
        writer.key("number");
        writer.i64(i);
        writer.key("text");
        // Each text holds quotes, so the writer's escaping is part of what is compared.
        writer.string("entry \"" + std::to_string(i) + "\"");
        writer.end_object();
    }
    writer.end_array();
}

TEST_F(WriteAtomic, AStreamedDocumentIsTheTextInMemoryWrittenAtomically) {
    for (const json::Layout layout : {json::Layout::Pretty, json::Layout::Compact}) {
        // 0 gives an empty array, 1 gives a single object, and 20000 gives a long document in both
        // layouts.
        for (const int count : {0, 1, 20000}) {
            SCOPED_TRACE("count " + std::to_string(count));
            std::string expected;
            json::Writer in_memory(expected, layout);
            write_numbers(in_memory, count);

            write_file(temp / "doc.json", "old");
            fs::create_hard_link(temp / "doc.json", temp / "witness");
            // The streamed write must equal byte for byte what the same writer calls produce in
            // memory. The hard-linked witness shows the old file was replaced, not rewritten.
            ASSERT_TRUE(write_atomic_json(temp / "doc.json", layout, [&](json::Writer& writer) {
                            write_numbers(writer, count);
                        }).ok());
            EXPECT_TRUE(read_file(temp / "doc.json") == expected);
            EXPECT_EQ(read_file(temp / "witness"), "old");
            fs::remove(temp / "witness");
            EXPECT_EQ(entries(temp.path()), std::vector<std::string>{"doc.json"});
        }
    }
}

// A write that fails part way (here: the file size limit, well below the document) leaves the target as
// it was and says which temporary file failed.
TEST_F(WriteAtomic, AStreamedWriteThatFailsPartWayKeepsTheOldTarget) {
    write_file(temp / "doc.json", "old");
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // In a child of its own, so that neither the limit nor the ignored signal reaches other tests.
        ::signal(SIGXFSZ, SIG_IGN);
        // A 64 KiB limit, far below 50000 pretty-printed entries. With SIGXFSZ ignored, an
        // oversized write fails with an error instead of killing the child.
        const struct rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto written = write_atomic_json(temp / "doc.json", json::Layout::Pretty,
                                               [](json::Writer& writer) { write_numbers(writer, 50000); });
        const bool expected = !written.ok() &&
                              written.error().diagnostic_message ==
                                  "failed to write temporary file: " + (temp / "doc.tmp").string() &&
                              written.error().operation == "file.write_atomic" &&
                              written.error().source_message.has_value();
        ::_exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail as a temporary file write";
    // Checked in the parent after the child ends: the old bytes show the temporary file never
    // replaced the target.
    EXPECT_EQ(read_file(temp / "doc.json"), "old");
}

TEST(CheckInstalledFile, IsTrueOnlyForARegularFileWithTheExpectedBytes) {
    TempFolder temp;
    const std::string content = large_content();
    write_file(temp / "good", content);
    fs::create_directory(temp / "folder");
    fs::create_symlink(temp / "good", temp / "link");
    // Same size as the good file but other bytes, so only the digest tells them apart.
    write_file(temp / "other", std::string(content.size(), 'x'));

    const auto expected = digest_of(content);
    // Every mismatch below is ok(false), not an error: size, digest, link, missing file, folder
    // and a path below a file.
    EXPECT_TRUE(check_installed_file(temp / "good", content.size(), expected).value());
    EXPECT_FALSE(check_installed_file(temp / "good", content.size() + 1, expected).value());
    EXPECT_FALSE(check_installed_file(temp / "other", content.size(), expected).value());
    EXPECT_FALSE(check_installed_file(temp / "link", content.size(), expected).value());
    EXPECT_FALSE(check_installed_file(temp / "missing", 0, digest_of("")).value());
    EXPECT_FALSE(check_installed_file(temp / "folder", 4096, digest_of("")).value());
    EXPECT_FALSE(check_installed_file(temp / "good/below", 0, digest_of("")).value());

    // A file whose mode refuses this user its bytes is not valid either: it is replaced like a damaged
    // one, not an error that stops every check. As root the check runs held to the permission bits.
    write_file(temp / "unreadable", content);
    fs::permissions(temp / "unreadable", fs::perms::none);
    const zorvek::testing::EnforcedFilePermissions enforced;
    // Confirms the setup really denies reading before the result is trusted. errno is saved at
    // once because close may change it.
    const int fd = ::open((temp / "unreadable").c_str(), O_RDONLY | O_CLOEXEC);
    const int open_error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    ASSERT_TRUE(fd < 0 && open_error == EACCES) << "the file must be unreadable for the check";
    const auto unreadable = check_installed_file(temp / "unreadable", content.size(), expected);
    ASSERT_TRUE(unreadable.ok()) << unreadable.error().diagnostic_message;
    EXPECT_FALSE(unreadable.value());
}

TEST(FileHasher, OneHasherGivesEachFileItsOwnDigestWhateverCameBefore) {
    // Sizes around the read buffer's, so that a context or buffer carried over from the previous file
    // would show in the next digest; each file is hashed twice in a row and again after all the others.
    TempFolder temp;
    const std::string large = large_content();
    const std::vector<std::string> contents = {
        "abc", "", large.substr(0, kFileReadBufferSize), large.substr(0, kFileReadBufferSize + 1), large, "z",
    };
    FileHasher hasher;
    const auto digest = [&](std::size_t index) {
        const fs::path path = temp / ("f" + std::to_string(index));
        posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(fd.valid()) << path;
        // The hasher takes an open descriptor, the path for messages and the expected size, and
        // returns the digest and the size it read.
        return hasher.digest_open_file(fd.get(), path, contents[index].size()).value();
    };
    for (std::size_t i = 0; i < contents.size(); ++i) {
        write_file(temp / ("f" + std::to_string(i)), contents[i]);
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", file of " << contents[i].size() << " bytes");
            for (int again = 0; again < 2; ++again) {
                const auto got = digest(i);
                EXPECT_EQ(got.sha256, sha256_hex(contents[i]));
                EXPECT_EQ(got.size, contents[i].size());
            }
        }
    }

    // check_installed_file through one hasher: a right file after a wrong one, and the other way round.
    const auto expected = digest_of(large);
    write_file(temp / "wrong", std::string(large.size(), 'x'));
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(check_installed_file(temp / "wrong", large.size(), expected, hasher).value());
        // f4 holds the large text, so the same hasher gives true right after a false on a file of
        // the same size.
        EXPECT_TRUE(check_installed_file(temp / "f4", large.size(), expected, hasher).value());
    }
}

TEST(FileHasher, ACheckpointThatFailsEndsTheHashingBeforeTheNextRead) {
    // 64 MiB that take no disk space: every read returns zeros, so the run would go on for 512 reads.
    TempFolder temp;
    const fs::path large = temp / "large";
    // 64 MiB made by truncate on an empty file, so no data is written.
    constexpr std::uint64_t kLargeSize = std::uint64_t{64} << 20;
    write_file(large, "");
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(kLargeSize)), 0);
    write_file(temp / "small", "abc");

    // Fails once, at its fifth call; passes every other call.
    int calls = 0;
    int fail_at = 5;
    // The checkpoint is called before each read. Its failure ends the hashing and is returned as
    // the hasher's own result.
    FileHasher hasher([&]() -> CoreResult<void> {
        if (++calls == fail_at) {
            return fail(new_launcher_error(ErrorKind::UpdatePlanning, "stopped", "checkpoint refused", true, "test.stop"));
        }
        return {};
    });
    {
        posix::UniqueFd fd(::open(large.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        const auto stopped = hasher.digest_open_file(fd.get(), large, kLargeSize);
        ASSERT_FALSE(stopped.ok());
        EXPECT_EQ(stopped.error().operation, "test.stop");
        EXPECT_EQ(calls, 5);
        // Four reads of one buffer each, none after the refusal.
        EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(4 * kFileReadBufferSize));
    }
    // The same hasher then hashes the next file whole and right, asking before each read.
    calls = 0;
    {
        posix::UniqueFd fd(::open((temp / "small").c_str(), O_RDONLY | O_CLOEXEC));
        const auto digest = hasher.digest_open_file(fd.get(), temp / "small", 3);
        ASSERT_TRUE(digest.ok());
        EXPECT_EQ(digest->sha256, kAbcDigest);
        EXPECT_EQ(calls, 2) << "one read of the three bytes and the one that finds the end";
    }
    // The checks of a file through that hasher pass the refusal on as their own failure: a file that
    // could not be hashed is neither valid nor invalid.
    const struct {
        const char* what;
        std::function<CoreResult<void>()> check;
    } checks[] = {
        {"verify_downloaded_file",
         [&] { return verify_downloaded_file(large, digest_of(""), kLargeSize, hasher); }},
        {"check_installed_file",
         [&]() -> CoreResult<void> {
             auto checked = check_installed_file(large, kLargeSize, digest_of(""), hasher);
             if (!checked.ok()) {
                 // The boolean verdict is dropped: only the checkpoint's failure matters here.
                 return std::move(checked).failure();
             }
             return {};
         }},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.what);
        calls = 0;
        // Fails at the third checkpoint, so each check stops after two reads and returns the
        // checkpoint's error with operation test.stop.
        fail_at = 3;
        const auto checked = c.check();
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().operation, "test.stop");
        EXPECT_EQ(calls, 3);
    }
}

TEST(RemoveFileIfPresent, IgnoresOnlyAMissingFile) {
    TempFolder temp;
    write_file(temp / "file", "x");
    ASSERT_TRUE(remove_file_if_present(temp / "file").ok());
    EXPECT_FALSE(fs::exists(temp / "file"));
    EXPECT_TRUE(remove_file_if_present(temp / "file").ok());
    // A missing parent folder counts as a missing file, not as an error.
    EXPECT_TRUE(remove_file_if_present(temp / "no/such/folder/file").ok());

    write_file(temp / "plain", "x");
    EXPECT_TRUE(remove_file_if_present(temp / "plain/below").ok()) << "a file cannot lie below a file";

    write_file(temp / "target", "kept");
    fs::create_symlink(temp / "target", temp / "link");
    // The link entry itself is removed.
    ASSERT_TRUE(remove_file_if_present(temp / "link").ok());
    EXPECT_EQ(read_file(temp / "target"), "kept") << "the link goes, not what it names";

    fs::create_directory(temp / "folder");
    // A folder is not removed as a file. The call fails with the system's text as source, and the
    // folder stays.
    const auto folder = remove_file_if_present(temp / "folder");
    ASSERT_FALSE(folder.ok());
    expect_launcher_error(folder.error(), ErrorKind::Filesystem, kFilesystem,
                 "failed to remove file: " + (temp / "folder").string(), "file.remove");
    EXPECT_TRUE(folder.error().source_message.has_value());
    EXPECT_TRUE(fs::is_directory(temp / "folder"));
}

}  // namespace
}  // namespace zorvek::core
