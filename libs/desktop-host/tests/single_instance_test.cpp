#include "zorvek/host/single_instance.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::host {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kApp = "com.example.probe";

// Accepts hand-overs on the first copy's listener from another thread while a later copy claims.
std::future<bool> accept_in_background(InstanceListener& listener) {
    return std::async(std::launch::async, [&listener] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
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
    for (const mode_t mode : {0755, 0710, 0701, 0777}) {
        ::chmod(dir.path().c_str(), mode);
        const InstanceClaim claim = claim_single_instance(kApp, dir.path(), "");
        EXPECT_EQ(claim.role, InstanceRole::Standalone) << std::oct << mode;
        EXPECT_NE(claim.note.find("open to other users"), std::string::npos) << claim.note;
    }
    ::chmod(dir.path().c_str(), 0700);
    std::filesystem::create_directory_symlink(dir.path(), dir / "link");
    EXPECT_EQ(claim_single_instance(kApp, dir / "link", "").role, InstanceRole::Standalone);
    EXPECT_EQ(claim_single_instance(kApp, std::nullopt, "").role, InstanceRole::Standalone);
    EXPECT_EQ(claim_single_instance(kApp, dir / "missing", "").role, InstanceRole::Standalone);
}

// Runs `body` in a child process under the "nobody" account; needs root.
pid_t as_other_user(const std::function<void()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(3);
        }
        body();
        ::_exit(0);
    }
    return pid;
}

TEST(SingleInstance, PeersOfAnotherUserAreRefusedBothWays) {
    if (::getuid() != 0 || ::getpwnam("nobody") == nullptr) {
        GTEST_SKIP() << "needs root and the nobody account to act as another user";
    }
    testing::TempFolder dir;
    ::chmod(dir.path().c_str(), 0777);  // so the other user can make and reach sockets here
    const std::filesystem::path socket_path = dir / "foreign.sock";

    // Another user's listener: the later copy must not hand over to it (it would end for nothing).
    int ready[2];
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
        char answer[8];
        ::_exit(::read(fd, answer, sizeof answer) <= 0 ? 0 : 6);  // closed or reset, never answered
    });
    ASSERT_GT(intruder, 0);
    bool accepted_any = false;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        accepted_any = accepted_any || first.listener->accept_handover();
        ended = ::waitpid(intruder, &status, WNOHANG) == intruder;
        std::this_thread::sleep_for(5ms);
    }
    if (!ended) {
        ::kill(intruder, SIGKILL);
        ::waitpid(intruder, nullptr, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_FALSE(accepted_any);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace zorvek::host
