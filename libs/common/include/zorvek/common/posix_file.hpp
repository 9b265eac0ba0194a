#pragma once

// Small POSIX file helpers: descriptor ownership, calls retried when a signal interrupts them, whole
// writes and the operating system's error texts.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zorvek::posix {

// Owns one file descriptor and closes it when released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // Closes now; returns the errno of a failed close, 0 otherwise.
    int close() noexcept {
        if (fd_ < 0) {
            return 0;
        }
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    void reset() noexcept {
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
    }
    int fd_ = -1;
};

// The operating system's text for an errno value.
inline std::string errno_text(int error_number) { return std::system_category().message(error_number); }

// open(2), tried again while a signal interrupts it; on failure the descriptor is not valid and errno
// tells why.
inline UniqueFd open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

// read(2), tried again while a signal interrupts it.
inline ssize_t read_retrying(int fd, void* buffer, std::size_t length) {
    ssize_t result = -1;
    do {
        result = ::read(fd, buffer, length);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The outcome of writing a whole buffer: 0 on success, else the errno; `zero_write` when a write took no byte.
struct WriteOutcome {
    int error_number = 0;
    bool zero_write = false;
    bool ok() const noexcept { return error_number == 0 && !zero_write; }
    // The errno to report, EIO for a write that took no byte.
    int error_or_eio() const noexcept { return zero_write ? EIO : error_number; }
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

}  // namespace zorvek::posix
