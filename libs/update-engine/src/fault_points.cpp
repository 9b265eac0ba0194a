// The crash tests' kill switch; compiled to nothing outside the test build (see fault_points.hpp).
#include "zorvek/update/fault_points.hpp"

#ifdef ZORVEK_FAULT_INJECTION

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace zorvek::update {

namespace {

// Reads the kill index from ZORVEK_FAULT_KILL_AT as decimal text. If the variable is unset, or is
// text strtoull cannot read, this gives 0, which turns the kill off.
std::uint64_t kill_at() {
    const char* text = std::getenv("ZORVEK_FAULT_KILL_AT");
    return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

}  // namespace

void fault_point(std::string_view name) noexcept {
    static std::uint64_t passed = 0;
    // This is read once, on the first call, so later changes to the variable are not seen.
    static const std::uint64_t target = kill_at();
    ++passed;
    // When ZORVEK_FAULT_TRACE names a file, each point passed appends its name as one line, giving
    // the order that the kill index counts through.
    if (const char* trace = std::getenv("ZORVEK_FAULT_TRACE"); trace != nullptr) {
        const int fd = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const std::string line = std::string(name) + "\n";
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    // Counting from 1, the target-th point reached kills the process; with a target of 3, the
    // third call dies. The pause keeps this call from returning before the signal lands.
    if (target != 0 && passed == target) {
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }
}

}  // namespace zorvek::update

#endif
