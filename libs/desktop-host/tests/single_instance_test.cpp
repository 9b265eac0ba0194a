/*
 * Tests how copies of one app decide between being the first, handing over to the first, or
 * running standalone, by calling claim_single_instance against private temporary folders. The
 * first claim in a folder gets a listener whose socket file sits in that folder; later claims send
 * their text to it while accept_in_background polls accept_handover on another thread. Other tests
 * cover folders that others could reach, links and missing folders, and the fallback folder under
 * TMPDIR when XDG_RUNTIME_DIR is unset. EnvironmentOverride and as_other_user set up the
 * environment and a second account, and the cross-user test runs only as root.
 */
#include "zorvek/host/single_instance.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <future>
#include <thread>

#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::host {
namespace {

using namespace std::chrono_literals;

// The claims below name their files after this text in the claimed folder:
// "com.example.probe.sock" for the socket, "com.example.probe.lock" for the lock, and
// "com.example.probe-UID" for the fallback folder.
constexpr std::string_view kApp = "com.example.probe";

// Accepts hand-overs on the first copy's listener from another thread while a later copy claims.
std::future<bool> accept_in_background(InstanceListener& listener) {
    // std::launch::async forces a separate thread, so the polling runs while the test thread is
    // still inside the later claim_single_instance call.
    return std::async(std::launch::async, [&listener] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Polls every 5 ms; after 5 s it gives false, so a hand-over that never arrives fails
            // the expectation on accepted.get() instead of hanging.
            if (listener.accept_handover()) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    });
}

TEST(SingleInstance, ALaterCopyHandsOverToTheFirst) {
    testing::TempFolder dir;
    ::chmod(dir.path().c_str(), 0700);
    InstanceClaim first = claim_single_instance(kApp, dir.path(), "");
    ASSERT_EQ(first.role, InstanceRole::First) << first.note;
    ASSERT_TRUE(first.listener.has_value()) << first.note;
    struct stat info {};
    ASSERT_EQ(::stat((dir / "com.example.probe.sock").c_str(), &info), 0);
    // Only the owner may read and write the socket file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto accepted = accept_in_background(*first.listener);
    const InstanceClaim second = claim_single_instance(kApp, dir.path(), R"({"args":["--x"],"cwd":"/"})");
    EXPECT_EQ(second.role, InstanceRole::HandedOver) << second.note;
    EXPECT_TRUE(accepted.get());

    // Once the first copy is gone, the next one is first again.
    first.listener.reset();
    EXPECT_FALSE(std::filesystem::exists(dir / "com.example.probe.sock"));
    const InstanceClaim third = claim_single_instance(kApp, dir.path(), "");
    EXPECT_EQ(third.role, InstanceRole::First) << third.note;
}

TEST(SingleInstance, AnAnswerBeforeTheHandOverIsReadStillCounts) {
    testing::TempFolder dir;
    ::chmod(dir.path().c_str(), 0700);
    InstanceClaim first = claim_single_instance(kApp, dir.path(), "");
    ASSERT_TRUE(first.listener.has_value()) << first.note;
    // A hand-over larger than the socket's buffer is still being sent when the first copy answers and
    // closes without reading it, as a slow second copy's would be on a loaded machine.
    auto accepted = accept_in_background(*first.listener);
    // 4 << 20 is 4,194,304 bytes of 'x' as the hand-over text.
    const InstanceClaim second = claim_single_instance(kApp, dir.path(), std::string(4 << 20, 'x'));
    EXPECT_EQ(second.role, InstanceRole::HandedOver) << second.note;
    EXPECT_TRUE(accepted.get());
}

TEST(SingleInstance, ALockedCopyThatIsNotListeningYetLeavesTheNewOneStandalone) {
    testing::TempFolder dir;
    ::chmod(dir.path().c_str(), 0700);
    InstanceClaim first = claim_single_instance(kApp, dir.path(), "");
    ASSERT_TRUE(first.listener.has_value());
    // The socket gone, as while the first copy is still starting.
    ::unlink((dir / "com.example.probe.sock").c_str());
    const InstanceClaim second = claim_single_instance(kApp, dir.path(), "");
    EXPECT_EQ(second.role, InstanceRole::Standalone);
    EXPECT_FALSE(second.listener.has_value());
    EXPECT_NE(second.note.find("cannot be reached"), std::string::npos) << second.note;
}

TEST(SingleInstance, APeerThatLeftAtOnceDoesNotEndTheFirstCopy) {
    testing::TempFolder dir;
    ::chmod(dir.path().c_str(), 0700);
    InstanceClaim first = claim_single_instance(kApp, dir.path(), "");
    ASSERT_TRUE(first.listener.has_value()) << first.note;
    // A bare connection that sends nothing and closes at once.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir / "com.example.probe.sock").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    // Answering the departed peer must not raise SIGPIPE, which would end this process.
    EXPECT_TRUE(first.listener->accept_handover());
}

TEST(SingleInstance, AFolderOthersCanReachIsNotUsed) {
    testing::TempFolder dir;
    // Each mode leaves at least one bit for group or others, even just search; every one of them
    // is refused.
    for (const mode_t mode : {0755, 0710, 0701, 0777}) {
        ::chmod(dir.path().c_str(), mode);
        const InstanceClaim claim = claim_single_instance(kApp, dir.path(), "");
        EXPECT_EQ(claim.role, InstanceRole::Standalone) << std::oct << mode;
        EXPECT_NE(claim.note.find("open to other users"), std::string::npos) << claim.note;
    }
    ::chmod(dir.path().c_str(), 0700);
    // A link to the private folder, no folder at all, and a folder that does not exist are all
    // refused.
    std::filesystem::create_directory_symlink(dir.path(), dir / "link");
    EXPECT_EQ(claim_single_instance(kApp, dir / "link", "").role, InstanceRole::Standalone);
    EXPECT_EQ(claim_single_instance(kApp, std::nullopt, "").role, InstanceRole::Standalone);
    EXPECT_EQ(claim_single_instance(kApp, dir / "missing", "").role, InstanceRole::Standalone);
}

// Sets or unsets one environment variable for the life of the object.
class EnvironmentOverride {
public:
    // The old value is copied into old_ before setenv, because the pointer getenv returns may not
    // outlive a change to the variable.
    EnvironmentOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was set before, even to an empty text, is set back; one that was unset is
    // unset again.
    ~EnvironmentOverride() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    // Kept as a pointer, not copied; the callers pass string literals, which outlive the object.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SingleInstance, WithoutXdgRuntimeDirAPrivateFolderOfThisUserServesTheSameHandOver) {
    testing::TempFolder temporary;
    const EnvironmentOverride runtime("XDG_RUNTIME_DIR", nullptr);
    const EnvironmentOverride tmpdir("TMPDIR", temporary.path().c_str());
    // With a umask of 0, a folder made with default permissions would be open to all, so the 0700
    // checked below must be set by instance_runtime_dir itself.
    const mode_t old_umask = ::umask(0);  // even so the folder is nobody else's
    const std::filesystem::path dir = instance_runtime_dir(kApp);
    ::umask(old_umask);

    // The fallback is TMPDIR joined with the app name, "-" and the user id; for uid 1000 that is
    // "com.example.probe-1000".
    EXPECT_EQ(dir, temporary / ("com.example.probe-" + std::to_string(::getuid())));
    struct stat info {};
    // lstat, so a link at that path would be seen as a link rather than followed.
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());

    // A second call finds the folder the first call made and gives the same path.
    InstanceClaim first = claim_single_instance(kApp, instance_runtime_dir(kApp), "");
    ASSERT_EQ(first.role, InstanceRole::First) << first.note;
    ASSERT_TRUE(first.listener.has_value()) << first.note;
    auto accepted = accept_in_background(*first.listener);
    const InstanceClaim second = claim_single_instance(kApp, instance_runtime_dir(kApp), "{}");
    EXPECT_EQ(second.role, InstanceRole::HandedOver) << second.note;
    EXPECT_TRUE(accepted.get());
}

TEST(SingleInstance, AFallbackFolderSomeoneElseCouldReachIsNotUsed) {
    testing::TempFolder temporary;
    const EnvironmentOverride runtime("XDG_RUNTIME_DIR", nullptr);
    const EnvironmentOverride tmpdir("TMPDIR", temporary.path().c_str());
    const std::filesystem::path expected = temporary / ("com.example.probe-" + std::to_string(::getuid()));
    testing::TempFolder elsewhere;
    ::chmod(elsewhere.path().c_str(), 0700);
    // Each case plants something at the fallback path before the claim; remove_all first clears
    // the previous case's plant, removing a link without following it.
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* note;
    } cases[] = {
        {"a folder open to others", [&] { std::filesystem::create_directory(expected); ::chmod(expected.c_str(), 0777); },
         "open to other users"},
        {"a link to a private folder", [&] { std::filesystem::create_directory_symlink(elsewhere.path(), expected); },
         "is not a folder"},
        {"a file", [&] { testing::write_file(expected, "x"); }, "is not a folder"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(expected);
        c.plant();
        const InstanceClaim claim = claim_single_instance(kApp, instance_runtime_dir(kApp), "");
        EXPECT_EQ(claim.role, InstanceRole::Standalone) << c.what;
        EXPECT_FALSE(claim.listener.has_value()) << c.what;
        EXPECT_NE(claim.note.find(c.note), std::string::npos) << c.what << ": " << claim.note;
    }
    // The lock file would appear in the link's target had the claim followed the planted link.
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "com.example.probe.lock")) << "nothing is made through a link";
}

// Runs `body` in a child process under the "nobody" account; needs root.
pid_t as_other_user(const std::function<void()>& body) {
    // No "nobody" account gives -1; callers assert the pid is positive.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is dropped before the user, since once the user id is no longer root, setgid
        // would be refused; _exit(3) reports the failure without running the test framework's exit
        // handlers in the child.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(3);
        }
        body();
        ::_exit(0);
    }
    return pid;
}

TEST(SingleInstance, PeersOfAnotherUserAreRefusedBothWays) {
    // Acting as another user needs root to change ids and the nobody account to change them to.
    if (::getuid() != 0 || ::getpwnam("nobody") == nullptr) {
        GTEST_SKIP() << "needs root and the nobody account to act as another user";
    }
    testing::TempFolder dir;
    ::chmod(dir.path().c_str(), 0777);  // so the other user can make and reach sockets here
    const std::filesystem::path socket_path = dir / "foreign.sock";

    // Another user's listener: the later copy must not hand over to it (it would end for nothing).
    int ready[2];
    // The child writes one byte once it is bound and listening, so the parent does not attempt the
    // hand-over before the socket exists.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t listener = as_other_user([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
            ::_exit(4);
        }
        (void)!::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        (void)!::write(peer, "ok\n", 3);
        ::sleep(5);
    });
    ASSERT_GT(listener, 0);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // hand_over gives a failure text rather than a role; here it must refuse because the socket's
    // owner is not this user.
    const std::string refused = hand_over(socket_path, "{}");
    EXPECT_EQ(refused, "the socket belongs to another user");
    ::kill(listener, SIGKILL);
    ::waitpid(listener, nullptr, 0);

    // Another user's connection to the first copy's listener is no hand-over.
    ::chmod(dir.path().c_str(), 0700);
    InstanceClaim first = claim_single_instance(kApp, dir.path(), "");
    ASSERT_TRUE(first.listener.has_value()) << first.note;
    ::chmod(dir.path().c_str(), 0711);
    ::chmod((dir / "com.example.probe.sock").c_str(), 0666);
    const std::filesystem::path first_socket = dir / "com.example.probe.sock";
    // The intruder exits 0 when it reached the listener and got no answer.
    const pid_t intruder = as_other_user([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, first_socket.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(5);
        }
        (void)!::send(fd, "{}", 2, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // The intruder exits 0 when the read gives 0 or an error, 6 when it gets any answer, and 5
        // when it cannot connect.
        char answer[8];
        ::_exit(::read(fd, answer, sizeof answer) <= 0 ? 0 : 6);  // closed or reset, never answered
    });
    ASSERT_GT(intruder, 0);
    bool accepted_any = false;
    bool ended = false;
    // Up to 20 s of polling the listener and checking, without blocking, whether the intruder has
    // ended.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        // Once any accept_handover returns true, the short-circuit keeps accepted_any true and
        // stops further calls.
        accepted_any = accepted_any || first.listener->accept_handover();
        ended = ::waitpid(intruder, &status, WNOHANG) == intruder;
        std::this_thread::sleep_for(5ms);
    }
    // A timed-out intruder is killed and reaped so no child outlives the test.
    if (!ended) {
        ::kill(intruder, SIGKILL);
        ::waitpid(intruder, nullptr, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_FALSE(accepted_any);
    // Only a normal exit carries a status to compare; status 0 means it connected and was never
    // answered.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace zorvek::host
