#pragma once

// One copy of the program per user: the first copy holds a lock file and listens on a Unix socket
// beside it in the user's runtime folder ($XDG_RUNTIME_DIR, or a private folder of the user's own in the
// temporary folder where that is not set: a root shell, su, some session managers); a later copy finds the lock taken, hands
// its command line over through the socket and ends. Both sides check that the other end belongs to
// the same user (SO_PEERCRED), and the folder must be the user's own with no access for anyone else,
// so another user can neither pose as the first copy nor make a copy hand over to them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/common/posix_file.hpp"

namespace zorvek::host {

// The first copy's hold: the locked lock file and the listening socket, both owned until destruction,
// which removes the socket file.
class InstanceListener {
public:
    InstanceListener(posix::UniqueFd lock, posix::UniqueFd socket, std::filesystem::path socket_path);
    ~InstanceListener();
    InstanceListener(InstanceListener&&) noexcept = default;
    InstanceListener& operator=(InstanceListener&&) = delete;

    // The listening socket, to watch for readability (non-blocking).
    int fd() const noexcept { return socket_.get(); }

    // Takes one waiting connection: true when it came from a process of the same user, which is then
    // answered and closed (a hand-over); false for nothing waiting or a refused peer.
    bool accept_handover();

private:
    posix::UniqueFd lock_;
    posix::UniqueFd socket_;
    std::filesystem::path socket_path_;
};

enum class InstanceRole {
    First,       // no other copy runs: go on and listen (when a listener could be made)
    HandedOver,  // another copy runs and took the hand-over: end with status 0
    Standalone,  // no hand-over was possible: go on as a normal copy without listening
};

struct InstanceClaim {
    InstanceRole role = InstanceRole::Standalone;
    std::optional<InstanceListener> listener;  // the first copy's, when it could listen
    std::string note;  // why the copy runs standalone or without a listener
};

// The runtime folder from $XDG_RUNTIME_DIR, when that is set and absolute.
std::optional<std::filesystem::path> runtime_dir_from_environment();

// Where the copies of `identifier` meet: runtime_dir_from_environment when there is one; otherwise
// "<identifier>-<uid>" under $TMPDIR (when absolute) or /tmp, made with mode 0700 when it is missing.
// Keyed by the user id, so a root shell and the user's own session never share it. Whether the folder
// really is private (this user's, no access for others, not a link) is judged by claim_single_instance,
// which runs without a guard when it is not; a folder someone else made first is therefore never used.
std::filesystem::path instance_runtime_dir(std::string_view identifier);

// Empty when `dir` is a real folder (not a link) owned by this user with no access for group or
// others; otherwise the reason it is not.
std::string check_private_dir(const std::filesystem::path& dir);

// Decides this copy's role for the application `identifier` (lock "<identifier>.lock" and socket
// "<identifier>.sock" in `runtime_dir`). A later copy sends `handover` (its command line and working
// folder; the first copy does not read it) and waits for the answer.
InstanceClaim claim_single_instance(std::string_view identifier, const std::optional<std::filesystem::path>& runtime_dir,
                                    std::string_view handover);

// The later copy's side: connects to `socket_path`, checks the listener is this user's, sends
// `handover` and waits (at most about two seconds) for the answer. Empty on success, else why not.
std::string hand_over(const std::filesystem::path& socket_path, std::string_view handover);

}  // namespace zorvek::host
