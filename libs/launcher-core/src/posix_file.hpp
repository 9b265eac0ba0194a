#pragma once

// Small POSIX file helpers shared by the file utilities and the log. Internal to the core.

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "zorvek/common/unique_fd.hpp"

namespace zorvek::core::posix {

// The operating system's text for an errno value.
inline std::string errno_text(int error_number) { return std::system_category().message(error_number); }

// The outcome of writing a whole buffer: 0 on success, else the errno; `zero_write` when a write took no byte.
struct WriteOutcome {
    int error_number = 0;
    bool zero_write = false;
    bool ok() const noexcept { return error_number == 0 && !zero_write; }
    std::string text() const { return zero_write ? std::string("failed to write whole buffer") : errno_text(error_number); }
};

// Writes all bytes, retrying interrupted writes and continuing after partial ones.
inline WriteOutcome write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WriteOutcome{errno, false};
        }
        if (written == 0) {
            return WriteOutcome{0, true};
        }
        done += static_cast<std::size_t>(written);
    }
    return WriteOutcome{};
}

}  // namespace zorvek::core::posix
