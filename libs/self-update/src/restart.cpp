/*
 * Reads this process's own argument list and starts an executable with given arguments and the
 * current environment.
 */
#include "zorvek/selfupdate/restart.hpp"

#include <spawn.h>

#include "zorvek/common/file_read.hpp"
#include "zorvek/common/posix_file.hpp"

extern char** environ;

namespace zorvek::selfupdate {

zorvek::Result<std::vector<std::string>, std::string> current_command_line() {
    // Arguments are NUL-separated and the read is capped at 1 MiB. For example, "a\0b\0" gives "a"
    // and "b"; the trailing NUL adds no empty argument.
    auto text = read_whole_file("/proc/self/cmdline", 1024 * 1024);
    if (!text.ok()) {
        return fail("cannot read this process's command line: " + text.error().message);
    }
    std::vector<std::string> arguments;
    std::string_view rest = text.value();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        arguments.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    if (arguments.empty()) {
        return fail(std::string("this process's command line is empty"));
    }
    return arguments;
}

zorvek::Result<pid_t, std::string> start_executable(const std::filesystem::path& executable,
                                                    const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        // argv points into arguments, which must stay alive until posix_spawn returns; the cast
        // only fits the C signature.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn reports failure through its return value rather than through errno, which is why
    // error is passed to errno_text. The child is not waited for.
    const int error = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        return fail("cannot start " + executable.string() + ": " + posix::errno_text(error));
    }
    return pid;
}

}  // namespace zorvek::selfupdate
