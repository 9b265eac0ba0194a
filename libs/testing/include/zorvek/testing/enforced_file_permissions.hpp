#pragma once

// For tests of files this user may not read, search or change the mode of: root passes over permission
// bits and ownership (the capabilities CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, and CAP_FOWNER for the
// mode of another user's file), so as root a mode of 000 would hide nothing. While an
// EnforcedFilePermissions lives, the calling thread, and every thread it starts meanwhile, is held to the
// permission bits and to file ownership like an ordinary user: the three capabilities leave its effective
// set and come back when it ends (they stay in the permitted set). Capabilities belong to a thread on
// Linux, so threads started before, other processes (the test servers) and the rest of the process keep
// theirs. For any other user it does nothing. Not movable: it must end on the thread it began on.
//
// give_to_another_user makes a file of another user's, for such a test: only root can.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zorvek::testing {

class EnforcedFilePermissions {
public:
    EnforcedFilePermissions() {
        if (::geteuid() != 0) {
            return;
        }
        if (!get(saved_)) {
            throw std::runtime_error(std::string("capget failed: ") + std::strerror(errno));
        }
        Sets reduced{};
        for (unsigned i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) {
            reduced[i] = saved_[i];
        }
        reduced[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
        reduced[CAP_TO_INDEX(CAP_DAC_READ_SEARCH)].effective &= ~CAP_TO_MASK(CAP_DAC_READ_SEARCH);
        reduced[CAP_TO_INDEX(CAP_FOWNER)].effective &= ~CAP_TO_MASK(CAP_FOWNER);
        if (!set(reduced)) {
            throw std::runtime_error(std::string("capset failed: ") + std::strerror(errno));
        }
        dropped_ = true;
    }

    EnforcedFilePermissions(const EnforcedFilePermissions&) = delete;
    EnforcedFilePermissions& operator=(const EnforcedFilePermissions&) = delete;

    // A thread left without them would fail every later test that relies on them, so a failure here ends
    // the run.
    ~EnforcedFilePermissions() {
        if (dropped_ && !set(saved_)) {
            std::fprintf(stderr, "EnforcedFilePermissions: capset could not restore the capabilities: %s\n",
                         std::strerror(errno));
            std::abort();
        }
    }

    // Whether the capabilities were taken away (the process runs as root).
    bool active() const noexcept { return dropped_; }

private:
    using Sets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

    static bool get(Sets& sets) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, sets) == 0;
    }
    static bool set(const Sets& sets) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, sets) == 0;
    }

    Sets saved_{};
    bool dropped_ = false;
};

// Hands the file `path` (not a link it may be) to the user and group "nobody" (65534), keeping its mode;
// false when this process may not (it is not root).
inline bool give_to_another_user(const char* path) {
    constexpr uid_t kNobody = 65534;
    return ::lchown(path, kNobody, kNobody) == 0;
}

}  // namespace zorvek::testing
