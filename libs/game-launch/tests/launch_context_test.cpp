/*
 * Covers the launch context file handed to the game. serialize_launch_context turns a
 * LaunchContext into compact JSON, and launch_context_file_name names the file after the
 * launcher's pid and the time in nanoseconds. write_launch_context puts that file in a contexts
 * folder under the runtime temp folder. It refuses a temp folder outside the runtime root, a link
 * or plain file in place of the folder, and a folder owned by another user; otherwise it leaves
 * the folder at 0700, removes stale context files, creates its file as 0600 and deletes the file
 * if the write fails. check_launch_context_path and remove_launch_context accept only paths inside
 * that folder.
 */
#include "zorvek/launch/launch_context.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "zorvek/test_game/test_game_fixture.hpp"

namespace zorvek::launch {
namespace {

namespace fs = std::filesystem;
using test_game::GameInstallation;

// lstat does not follow links, so a link is reported as itself; the mask keeps the permission,
// setuid, setgid and sticky bits and drops the file type.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Also lstat, so a link's owner is its own.
uid_t owner_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_uid;
}

// A set, so folder contents compare whole and in any order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// ASSERT_FALSE returns only from this helper, not from the test, so callers that go on to read the
// error must check ok() again themselves.
void expect_error(const core::CoreResult<void>& result, std::string_view user_message, std::string_view diagnostic,
                  std::string_view operation) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(result.error().user_message, user_message);
    EXPECT_EQ(result.error().diagnostic_message, diagnostic);
    EXPECT_EQ(result.error().operation, operation);
    EXPECT_FALSE(result.error().retryable);
}

// Restores the process's umask after a test changes it.
class ScopedUmask {
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(LaunchContextBytes, CompactJsonInMemberOrder) {
    struct Case {
        const char* name;
        LaunchContext context;
        std::string_view bytes;
    };
    // The first case shows escaped quotes and a present account; the second shows an escaped
    // newline, spaces kept, the highest port written as a number and a missing account as null.
    const Case cases[] = {
        {"with account", test_game::sample_context(),
         R"({"ticketId":"ticket-1","ticketSecret":"s3cr3t-\"value\"","serverInstanceId":"instance-9",)"
         R"("host":"play.example.test","udpPort":7777,"protocolVersion":"42","expiresAtUtc":"2026-03-05T08:00:00Z",)"
         R"("accountLoginId":"player.one"})"},
        {"without account, extreme port, texts kept as given",
         LaunchContext{"", "a\nb", " i ", "::1", 65535, "1.0", "x", std::nullopt},
         R"({"ticketId":"","ticketSecret":"a\nb","serverInstanceId":" i ","host":"::1","udpPort":65535,)"
         R"("protocolVersion":"1.0","expiresAtUtc":"x","accountLoginId":null})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serialize_launch_context(c.context), c.bytes) << c.name;
    }
}

TEST(LaunchContextBytes, FileNameCarriesProcessIdAndNanoseconds) {
    using std::chrono::system_clock;
    // 1 ns after the epoch gives 1; 1,700,000,000 s gives 1700000000000000000 ns, which still fits
    // in 64 bits; a time before the epoch is written as 0.
    EXPECT_EQ(launch_context_file_name(7, system_clock::time_point(std::chrono::nanoseconds(1))),
              "launch-context-7-1.json");
    EXPECT_EQ(launch_context_file_name(4242, system_clock::time_point(std::chrono::seconds(1'700'000'000))),
              "launch-context-4242-1700000000000000000.json");
    EXPECT_EQ(launch_context_file_name(9, system_clock::time_point(-std::chrono::seconds(5))),
              "launch-context-9-0.json");
}

TEST(WriteLaunchContext, FileIsPrivateFromCreationInAPrivateFolderWhateverTheUmask) {
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing_folder_mode;
    };
    // The first case needs the write to tighten an existing 0777 folder to 0700; the second, whose
    // umask of 0277 clears the owner's write bit among others, needs the modes set explicitly
    // rather than taken from the umask.
    const Case cases[] = {
        {"open folder left by someone, permissive umask", 0, 0777},
        {"new folder, umask that takes the owner's write bit", 0277, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameInstallation installation;
        // Declared inside the loop, so each case restores the umask before the next one begins.
        const ScopedUmask umask(c.umask);
        if (c.existing_folder_mode) {
            fs::create_directories(installation.contexts());
            fs::permissions(installation.contexts(), fs::perms(*c.existing_folder_mode));
        }

        auto written = write_launch_context(installation.paths(), test_game::sample_context());
        ASSERT_TRUE(written.ok()) << written.error().diagnostic_message;
        const fs::path& path = written.value();

        EXPECT_EQ(path.parent_path(), installation.contexts());
        const std::string name = path.filename().string();
        const std::string prefix = "launch-context-" + std::to_string(::getpid()) + "-";
        EXPECT_TRUE(name.starts_with(prefix) && name.ends_with(".json")) << name;
        // The part between the prefix and the 5-character '.json' must be digits only; for
        // 'launch-context-1234-99.json' with pid 1234 it is '99'.
        EXPECT_EQ(name.substr(prefix.size(), name.size() - prefix.size() - 5).find_first_not_of("0123456789"),
                  std::string::npos)
            << name;

        EXPECT_EQ(mode_of(path), 0600);
        EXPECT_EQ(mode_of(installation.contexts()), 0700);
        EXPECT_EQ(owner_of(path), ::geteuid());
        EXPECT_EQ(owner_of(installation.contexts()), ::geteuid());
        EXPECT_EQ(zorvek::testing::read_file(path), serialize_launch_context(test_game::sample_context()));
    }
}

TEST(WriteLaunchContext, NewFolderIsCreatedPrivateAndEachWriteGetsItsOwnFile) {
    GameInstallation installation;
    // Without the temp folder, the write must create both it and the contexts folder.
    fs::remove_all(installation.paths().temp_dir);

    auto first = write_launch_context(installation.paths(), test_game::sample_context());
    ASSERT_TRUE(first.ok()) << first.error().diagnostic_message;
    EXPECT_EQ(mode_of(installation.contexts()), 0700);

    // The next write sweeps the first file away as stale and leaves only its own.
    auto second = write_launch_context(installation.paths(), test_game::sample_context());
    ASSERT_TRUE(second.ok()) << second.error().diagnostic_message;
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(names_in(installation.contexts()), std::set<std::string>{second.value().filename().string()});
}

TEST(WriteLaunchContext, SweepRemovesOnlyStaleLaunchContextFiles) {
    GameInstallation installation;
    const fs::path folder = installation.contexts();
    // A folder with a context-like name, which the sweep must keep.
    fs::create_directories(folder / "launch-context-x.json");
    // Of these, only launch-context-7-1.json has the pid-and-time form with a .json ending, and
    // only it is expected to go.
    for (const char* name : {"launch-context-7-1.json", "notes.json", "launch-context.txt", "launch-context-7-1.txt"}) {
        zorvek::testing::write_file(folder / name, "old");
    }

    auto written = write_launch_context(installation.paths(), test_game::sample_context());
    ASSERT_TRUE(written.ok()) << written.error().diagnostic_message;

    EXPECT_EQ(names_in(folder), (std::set<std::string>{"launch-context-x.json", "notes.json", "launch-context.txt",
                                                       "launch-context-7-1.txt", written.value().filename().string()}));
}

TEST(WriteLaunchContext, FolderReplacedByALinkIsRefusedAndNothingIsWrittenThroughIt) {
    GameInstallation installation;
    const fs::path elsewhere = installation.scratch("elsewhere");
    fs::create_directories(elsewhere);
    zorvek::testing::write_file(elsewhere / "launch-context-7-1.json", "someone else's");
    // The contexts folder becomes a link to a folder holding a file that looks like a stale
    // context.
    fs::create_directory_symlink(elsewhere, installation.contexts());

    const auto result = write_launch_context(installation.paths(), test_game::sample_context());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(result.error().user_message, "Local filesystem operation failed.");
    EXPECT_EQ(result.error().diagnostic_message, "failed to open launch context directory for access restriction");
    EXPECT_EQ(result.error().operation, "game.launch.context.permissions");

    // Not swept, not written into, and the link's target kept its mode.
    EXPECT_EQ(names_in(elsewhere), std::set<std::string>{"launch-context-7-1.json"});
    EXPECT_TRUE(fs::is_symlink(installation.contexts()));
}

TEST(WriteLaunchContext, PlainFileInThePlaceOfTheFolderIsRefused) {
    GameInstallation installation;
    // A regular file stands where the folder should be; it must stay unchanged.
    zorvek::testing::write_file(installation.contexts(), "not a folder");

    const auto result = write_launch_context(installation.paths(), test_game::sample_context());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().operation, "game.launch.context.permissions");
    EXPECT_EQ(zorvek::testing::read_file(installation.contexts()), "not a folder");
}

TEST(WriteLaunchContext, FolderOwnedByAnotherUserIsRefused) {
    // Changing a folder's owner to another user needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can hand a folder to another user";
    }
    GameInstallation installation;
    fs::create_directories(installation.contexts());
    // The folder is open to all and handed to another user, so writing into it would succeed
    // without the ownership check.
    fs::permissions(installation.contexts(), fs::perms(0777));
    ASSERT_EQ(::chown(installation.contexts().c_str(), 65534, 65534), 0);

    const auto result = write_launch_context(installation.paths(), test_game::sample_context());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().diagnostic_message, "launch context directory is not owned by the launcher's user");
    EXPECT_EQ(result.error().operation, "game.launch.context.permissions");
    EXPECT_TRUE(names_in(installation.contexts()).empty());
    // The foreign folder is neither taken over nor changed.
    EXPECT_EQ(owner_of(installation.contexts()), 65534u);
    EXPECT_EQ(mode_of(installation.contexts()), 0777);
}

TEST(WriteLaunchContext, TempFolderOutsideTheRootIsRefusedBeforeAnythingIsCreated) {
    GameInstallation installation;
    core::RuntimePaths paths = installation.paths();
    // The '..' takes the temp folder outside the runtime root; the path is refused before any
    // folder is created along it.
    paths.temp_dir = paths.root / ".." / "outside" / "temp";

    const auto result = write_launch_context(paths, test_game::sample_context());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().user_message, "Local filesystem operation failed.");
    EXPECT_EQ(result.error().diagnostic_message, "runtime path escapes the configured runtime root");
    EXPECT_EQ(result.error().operation, "game.launch.context");
    EXPECT_FALSE(fs::exists(installation.scratch("outside")));
}

TEST(WriteLaunchContext, FileWhoseWriteFailsIsDeleted) {
    GameInstallation installation;
    fs::create_directories(installation.contexts());
    // A file size limit makes the write fail part-way, after the file was created.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // With SIGXFSZ ignored, passing the limit makes the write fail with EFBIG instead of killing
    // the test process.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Limit and handler are restored right after this call, before any assertion, since a failing
    // ASSERT would return and leave them in place.
    const auto result = write_launch_context(installation.paths(), test_game::sample_context());
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().user_message, "Launch context could not be written.");
    EXPECT_EQ(result.error().diagnostic_message, "failed to write launch context file");
    // The source message is strerror's text for EFBIG.
    EXPECT_EQ(result.error().source_message, "File too large");
    EXPECT_EQ(result.error().operation, "game.launch.context");
    EXPECT_TRUE(names_in(installation.contexts()).empty());
}

TEST(CheckLaunchContextPath, OnlyTheContextsFolderAndWhatLiesInIt) {
    GameInstallation installation;
    const core::RuntimePaths& paths = installation.paths();
    const fs::path folder = installation.contexts();
    struct Case {
        fs::path path;
        std::optional<std::string_view> user_message;  // none: allowed
        std::string_view diagnostic;
    };
    const std::string_view not_allowed = "Launch context path is not allowed.";
    const std::string_view escaped = "launch context path escaped runtime temp";
    // Paths are compared after '.' and '..' are resolved, and by whole components: the sibling
    // 'launch-contexts-other' shares the folder's name as a prefix yet is refused. Paths inside
    // the runtime root but outside the folder get one message, and paths outside the root get the
    // root check's message.
    const Case cases[] = {
        {folder, std::nullopt, ""},
        {folder / "launch-context-1-2.json", std::nullopt, ""},
        {folder / "." / "sub" / ".." / "x.json", std::nullopt, ""},
        {paths.temp_dir, not_allowed, escaped},
        {paths.temp_dir / "launch-contexts-other" / "x.json", not_allowed, escaped},
        {folder / ".." / "x.json", not_allowed, escaped},
        {paths.root, not_allowed, escaped},
        {paths.root / ".." / "x.json", "Local filesystem operation failed.",
         "runtime path escapes the configured runtime root"},
        {"/etc/passwd", "Local filesystem operation failed.", "runtime path escapes the configured runtime root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto result = check_launch_context_path(paths, c.path);
        if (!c.user_message) {
            EXPECT_TRUE(result.ok());
            continue;
        }
        expect_error(result, *c.user_message, c.diagnostic, "game.launch.context");
    }
}

TEST(RemoveLaunchContext, DeletesInsideTheFolderOnlyAndTakesAMissingFileAsDeleted) {
    GameInstallation installation;
    const fs::path folder = installation.contexts();
    // A folder with a file's name, so removing it fails.
    fs::create_directories(folder / "launch-context-1-1.json");
    zorvek::testing::write_file(folder / "launch-context-1-2.json", "x");
    const fs::path outside = installation.paths().temp_dir / "launch-context-1-3.json";
    zorvek::testing::write_file(outside, "x");

    EXPECT_TRUE(remove_launch_context(installation.paths(), folder / "launch-context-1-2.json").ok());
    EXPECT_FALSE(fs::exists(folder / "launch-context-1-2.json"));
    // Removing the same file again succeeds: a missing file counts as removed.
    EXPECT_TRUE(remove_launch_context(installation.paths(), folder / "launch-context-1-2.json").ok());

    // The file sits in the temp folder but outside the contexts folder, so it is refused and kept.
    expect_error(remove_launch_context(installation.paths(), outside), "Launch context path is not allowed.",
                 "launch context path escaped runtime temp", "game.launch.context");
    EXPECT_TRUE(fs::exists(outside));

    const auto folder_removal = remove_launch_context(installation.paths(), folder / "launch-context-1-1.json");
    expect_error(folder_removal, "Local filesystem operation failed.", "failed to remove launch context file",
                 "game.launch.context.cleanup");
    // expect_error's ASSERT returns only from the helper, so this one stops the test before
    // error() could be read on a success.
    ASSERT_FALSE(folder_removal.ok());
    EXPECT_TRUE(folder_removal.error().source_message.has_value());
    EXPECT_TRUE(fs::is_directory(folder / "launch-context-1-1.json"));
}

TEST(FailLaunchContextWrite, DeletesTheFileAndReportsTheWriteError) {
    GameInstallation installation;
    const fs::path path = installation.contexts() / "launch-context-1-1.json";
    fs::create_directories(installation.contexts());
    zorvek::testing::write_file(path, "{\"ticketId\":");

    // Given the errno of a failed write, the call deletes the partial file and builds the error,
    // with strerror's text for ENOSPC as its source message.
    const core::LauncherError error = fail_launch_context_write(installation.paths(), path, ENOSPC);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(error.kind, core::ErrorKind::Filesystem);
    EXPECT_EQ(error.user_message, "Launch context could not be written.");
    EXPECT_EQ(error.diagnostic_message, "failed to write launch context file");
    EXPECT_EQ(error.source_message, "No space left on device");
    EXPECT_EQ(error.operation, "game.launch.context");
    EXPECT_FALSE(error.retryable);
}

}  // namespace
}  // namespace zorvek::launch
