/*
 * Starts a program from an argument list without waiting for it, using posix_spawnp so that the
 * launcher's environment is passed on and the program is searched on PATH. The child's standard
 * input is opened on /dev/null, and every descriptor above standard error is closed in it.
 * FileActions owns the file actions object and records whether its init succeeded, so destroy runs
 * only on an initialized object. Each setup step runs only while no earlier step has failed, and
 * the first error number is turned into the returned text.
 */
#include "zorvek/shell/program_starter.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/launch/game_process.hpp"

extern char** environ;

namespace zorvek::shell {

namespace {

// Owns a posix_spawn_file_actions_t.
class FileActions {
public:
    // Keeps the error number from init, where 0 means success; the destructor and every caller
    // check it before the object is used.
    FileActions() { error_ = ::posix_spawn_file_actions_init(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (error_ == 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    int error() const noexcept { return error_; }
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    int error_ = 0;
};

}  // namespace

zorvek::Result<void, std::string> start_detached_program(const std::vector<std::string>& argv) {
    // An empty list has no program name for raw[0], which would otherwise be the terminating null,
    // so it fails with the EINVAL text.
    if (argv.empty()) {
        return fail(posix::errno_text(EINVAL));
    }
    FileActions actions;
    // The steps chain on `error`: once one step fails, the later ones are skipped and the first
    // failure is the one reported.
    int error = actions.error();
    if (error == 0) {
        error = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (error == 0) {
        // None of the launcher's own files (its database, its log) is handed to the program.
        error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    }
    if (error != 0) {
        return fail(posix::errno_text(error));
    }
    // Builds the null-terminated char* array that posix_spawnp needs; the pointers point into
    // `argv`'s strings, which outlive the call.
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        raw.push_back(const_cast<char*>(argument.c_str()));
    }
    raw.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number rather than setting errno, which is why `error` is
    // passed to errno_text directly.
    error = ::posix_spawnp(&pid, raw[0], actions.get(), nullptr, raw.data(), environ);
    if (error != 0) {
        return fail(posix::errno_text(error));
    }
    // Not waited for: releasing the process hands it to a detached waiter.
    launch::GameProcess started(pid);
    return {};
}

}  // namespace zorvek::shell
