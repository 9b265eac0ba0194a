#pragma once

// For tests of files this user may not read or search: root passes over permission bits (the capabilities
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), so as root a mode of 000 would hide nothing. While an
// EnforcedFilePermissions lives, the calling thread, and every thread it starts meanwhile, is held to the
// permission bits like an ordinary user: the two capabilities leave its effective set and come back when it
// ends (they stay in the permitted set). Capabilities belong to a thread on Linux, so threads started
// before, other processes (the test servers) and the rest of the process keep theirs. For any other user
// it does nothing. Not movable: it must end on the thread it began on.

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

}  // namespace zorvek::testing
