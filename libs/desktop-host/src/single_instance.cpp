/*
 * Lets only one copy of the program run per user and identifier, and passes a later copy's message
 * to the running one. claim_single_instance first checks that the runtime folder is private, then
 * takes a non-blocking exclusive flock on a lock file there. If it wins the lock, it binds a Unix
 * socket whose InstanceListener answers hand-overs. If another process holds the lock, it connects
 * to that socket through hand_over and waits for the answer "ok\n". Both ends check through
 * SO_PEERCRED that the peer runs as the same user.
 */
#include "zorvek/host/single_instance.hpp"

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>

namespace zorvek::host {
namespace {

constexpr std::string_view kAnswer = "ok\n";

// Rejects a path that leaves no room for the terminating NUL in sun_path, then copies it together
// with that NUL.
bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// True only when the kernel reports the peer's credentials in full and its uid equals ours.
bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials &&
           credentials.uid == ::getuid();
}

// Writes all of `bytes` to a socket without SIGPIPE: a peer that has gone away must not end this
// process. Empty on success, else the system's text.
std::string send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return posix::errno_text(errno);
        }
        // A partial send leaves the rest for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

// Bounds each blocking send and receive on the socket to the given number of seconds.
void set_timeouts(int fd, int seconds) {
    const timeval timeout{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

InstanceListener::InstanceListener(posix::UniqueFd lock, posix::UniqueFd socket, std::filesystem::path socket_path)
    : lock_(std::move(lock)), socket_(std::move(socket)), socket_path_(std::move(socket_path)) {}

InstanceListener::~InstanceListener() {
    // Only the holder of the lock removes the socket file, and it still holds the lock here.
    if (socket_.valid() && lock_.valid()) {
        ::unlink(socket_path_.c_str());
    }
}

bool InstanceListener::accept_handover() {
    // The listening socket is non-blocking, so with no pending connection accept fails and this
    // returns false.
    posix::UniqueFd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer.valid() || !peer_is_this_user(peer.get())) {
        return false;
    }
    // The answer fits any fresh socket's buffer; the hand-over's content is not used.
    (void)send_all(peer.get(), kAnswer);
    return true;
}

// Only an absolute path counts; an unset or relative value gives no folder.
std::optional<std::filesystem::path> runtime_dir_from_environment() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path instance_runtime_dir(std::string_view identifier) {
    if (auto from_environment = runtime_dir_from_environment()) {
        return *from_environment;
    }
    const char* temporary = std::getenv("TMPDIR");
    // Falls back to TMPDIR when it is absolute, else /tmp, with a per-user folder name such as
    // identifier-1000 for uid 1000.
    const std::filesystem::path base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    const std::filesystem::path dir = base / (std::string(identifier) + "-" + std::to_string(::getuid()));
    // An existing entry is left as it is, for check_private_dir to judge.
    (void)::mkdir(dir.c_str(), 0700);
    return dir;
}

std::string check_private_dir(const std::filesystem::path& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        return dir.string() + ": " + posix::errno_text(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return dir.string() + " is not a folder";
    }
    if (info.st_uid != ::getuid()) {
        return dir.string() + " belongs to another user";
    }
    // Any group or other permission bit fails the check: mode 0700 passes, 0750 does not.
    if ((info.st_mode & 077) != 0) {
        return dir.string() + " is open to other users";
    }
    return {};
}

std::string hand_over(const std::filesystem::path& socket_path, std::string_view handover) {
    sockaddr_un address{};
    if (!fill_address(socket_path, address)) {
        return "socket path too long";
    }
    posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return "socket: " + posix::errno_text(errno);
    }
    // Two-second limits keep the send and the answer read from hanging on a copy that stopped
    // responding.
    set_timeouts(fd.get(), 2);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return "the running copy cannot be reached: " + posix::errno_text(errno);
    }
    if (!peer_is_this_user(fd.get())) {
        return "the socket belongs to another user";
    }
    // The running copy answers as soon as it accepts and may close before reading what we send, so a
    // send that fails on a closed socket is no failure when its answer is there to read.
    const std::string send_problem = send_all(fd.get(), handover);
    // Closing the write side tells the running copy that the hand-over is complete.
    if (send_problem.empty()) {
        ::shutdown(fd.get(), SHUT_WR);
    }
    std::string answer;
    char buffer[16];
    // Reads until end of stream, an error or timeout, or more bytes than the answer holds, so a
    // longer reply ends the wait and then fails the comparison below.
    for (;;) {
        const ssize_t got = posix::read_retrying(fd.get(), buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.size() > kAnswer.size()) {
            break;
        }
    }
    if (answer == kAnswer) {
        return {};
    }
    // With no answer, the send error, if there is one, is the more telling message.
    return send_problem.empty() ? std::string("the running copy did not answer") : "hand-over not sent: " + send_problem;
}

// Returns at the first failure with a note; the role is set only after a successful hand-over or
// once the lock is won, and only a fully set-up socket yields a listener.
InstanceClaim claim_single_instance(std::string_view identifier, const std::optional<std::filesystem::path>& runtime_dir,
                                    std::string_view handover) {
    InstanceClaim claim;
    if (!runtime_dir) {
        claim.note = "XDG_RUNTIME_DIR is not set";
        return claim;
    }
    if (std::string problem = check_private_dir(*runtime_dir); !problem.empty()) {
        claim.note = "single instance off: " + problem;
        return claim;
    }
    const std::filesystem::path lock_path = *runtime_dir / (std::string(identifier) + ".lock");
    const std::filesystem::path socket_path = *runtime_dir / (std::string(identifier) + ".sock");

    // O_NOFOLLOW and the checks below refuse a symlink, a non-regular file or a file owned by
    // another user at the lock path.
    posix::UniqueFd lock = posix::open_retrying(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat info {};
    if (!lock.valid() || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        claim.note = "single instance off: cannot use " + lock_path.string();
        return claim;
    }
    int locked = -1;
    do {
        locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // EWOULDBLOCK means another process holds the lock, so this copy hands over instead of
    // running.
    if (locked != 0) {
        if (errno != EWOULDBLOCK) {
            claim.note = "single instance off: " + lock_path.string() + ": " + posix::errno_text(errno);
            return claim;
        }
        std::string problem = hand_over(socket_path, handover);
        if (problem.empty()) {
            claim.role = InstanceRole::HandedOver;
        } else {
            claim.note = problem;
        }
        return claim;
    }

    // From here the role stays First even if the socket cannot be set up, so this copy runs
    // without a listener.
    claim.role = InstanceRole::First;
    sockaddr_un address{};
    if (!fill_address(socket_path, address)) {
        claim.note = "socket path too long";
        return claim;
    }
    ::unlink(socket_path.c_str());  // left by a copy that ended without cleaning up; we hold the lock
    posix::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // chmod restricts the socket file to its owner; listen keeps up to 8 pending connections.
    if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(socket.get(), 8) != 0) {
        claim.note = "cannot listen on " + socket_path.string() + ": " + posix::errno_text(errno);
        return claim;
    }
    claim.listener.emplace(std::move(lock), std::move(socket), socket_path);
    return claim;
}

}  // namespace zorvek::host
