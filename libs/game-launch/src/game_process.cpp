/*
 * Spawns the game with posix_spawn and owns the child until its exit status is collected.
 * spawn_game_process builds file actions and attributes that set the working directory, point the
 * standard streams at /dev/null, close higher descriptors and reset signals, then runs the
 * executable with the launcher's environment. GameProcess holds the pid and caches the exit status
 * once try_wait sees it. release, run by the destructor and by move assignment, collects a child
 * that has ended at once and hands a running one to a detached waiting thread. A moved-from object
 * has pid -1, which release treats as nothing to do.
 */
#include "zorvek/launch/game_process.hpp"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "zorvek/common/posix_file.hpp"

extern char** environ;

namespace zorvek::launch {

namespace {

// A child killed by a signal reports the signal number; any other status is read as an exit code,
// so exit(3) gives {Code, 3}.
ExitStatus exit_status_from_wait(int status) {
    if (WIFSIGNALED(status)) {
        return ExitStatus{ExitStatus::Kind::Signal, WTERMSIG(status)};
    }
    return ExitStatus{ExitStatus::Kind::Code, WEXITSTATUS(status)};
}

// Collects one child that is still running once it ends; runs on a detached thread of its own.
void* wait_for_child(void* argument) {
    // The pid travels in the pointer value itself, so the thread shares no memory with the object
    // that started it.
    const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
    // Retried only on EINTR; the status is thrown away because nothing reads it.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Owns a posix_spawn_file_actions_t.
class SpawnFileActions {
public:
    // An init failure is kept rather than thrown; destroy runs only on an object whose init
    // succeeded.
    SpawnFileActions() { init_error_ = ::posix_spawn_file_actions_init(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    ~SpawnFileActions() {
        if (init_error_ == 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    int init_error() const noexcept { return init_error_; }
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    int init_error_ = 0;
};

// Owns a posix_spawnattr_t.
class SpawnAttributes {
public:
    // Same pattern as SpawnFileActions: the init error is kept and destroy runs only after a
    // successful init.
    SpawnAttributes() { init_error_ = ::posix_spawnattr_init(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        if (init_error_ == 0) {
            ::posix_spawnattr_destroy(&attributes_);
        }
    }
    int init_error() const noexcept { return init_error_; }
    posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    int init_error_ = 0;
};

// Returns 0, or the error number of the first step that fails. The actions run in the child in the
// order they are added: change folder, then open the streams, then close the rest.
int prepare_file_actions(SpawnFileActions& actions, const GameCommand& command) {
    if (actions.init_error() != 0) {
        return actions.init_error();
    }
    posix_spawn_file_actions_t* raw = actions.get();
    if (const int error = ::posix_spawn_file_actions_addchdir_np(raw, command.working_directory.c_str()); error != 0) {
        return error;
    }
    if (const int error = ::posix_spawn_file_actions_addopen(raw, STDIN_FILENO, "/dev/null", O_RDONLY, 0); error != 0) {
        return error;
    }
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (const int error = ::posix_spawn_file_actions_addopen(raw, fd, "/dev/null", O_WRONLY, 0); error != 0) {
            return error;
        }
    }
    // Descriptors above stderr are closed in the child even when they lack close-on-exec, so the
    // game inherits only the three standard streams.
    return ::posix_spawn_file_actions_addclosefrom_np(raw, STDERR_FILENO + 1);
}

int prepare_attributes(SpawnAttributes& attributes) {
    if (attributes.init_error() != 0) {
        return attributes.init_error();
    }
    // The game starts with no blocked signal and no ignored one, whatever this process has set.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (const int error = ::posix_spawnattr_setsigmask(attributes.get(), &none); error != 0) {
        return error;
    }
    if (const int error = ::posix_spawnattr_setsigdefault(attributes.get(), &all); error != 0) {
        return error;
    }
    // Without these flags posix_spawn ignores the mask and default set given above.
    return ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

// Example: {Signal, 9} gives "signal: 9", {Code, 0} gives "exit code: 0".
std::string describe_exit_status(const ExitStatus& status) {
    return (status.kind == ExitStatus::Kind::Signal ? "signal: " : "exit code: ") + std::to_string(status.value);
}

std::string SystemError::text() const { return posix::errno_text(error_number); }

GameProcess::GameProcess(GameProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_status_(std::exchange(other.exit_status_, std::nullopt)) {}

GameProcess& GameProcess::operator=(GameProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is released first, so it is collected or handed to a waiter before
        // its pid is overwritten.
        release();
        pid_ = std::exchange(other.pid_, -1);
        exit_status_ = std::exchange(other.exit_status_, std::nullopt);
    }
    return *this;
}

GameProcess::~GameProcess() { release(); }

// A cached status is returned without a new waitpid; a pid that has been collected cannot be
// waited for again and may already belong to another process.
zorvek::Result<std::optional<ExitStatus>, SystemError> GameProcess::try_wait() {
    if (exit_status_) {
        return exit_status_;
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(pid_, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        return fail(SystemError{errno});
    }
    // WNOHANG returns 0 while the child still runs, which is reported as an empty optional rather
    // than an error.
    if (waited == 0) {
        return std::optional<ExitStatus>();
    }
    exit_status_ = exit_status_from_wait(status);
    return exit_status_;
}

void GameProcess::release() noexcept {
    // No pid, or a status already collected: there is nothing left to wait for.
    if (pid_ <= 0 || exit_status_) {
        pid_ = -1;
        return;
    }
    const pid_t pid = std::exchange(pid_, -1);
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(pid, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    // A positive result means the child was collected now; a negative one, such as ECHILD, means
    // waitpid cannot collect it from this process.
    if (waited != 0) {
        return;  // collected now, or not ours to collect
    }
    // Still running: a detached thread waits for it to end. Should no thread be available, the child
    // is collected when the launcher itself ends.
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        return;
    }
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    ::pthread_create(&thread, &attributes, wait_for_child,
                     reinterpret_cast<void*>(static_cast<std::intptr_t>(pid)));
    ::pthread_attr_destroy(&attributes);
}

zorvek::Result<GameProcess, SystemError> spawn_game_process(const GameCommand& command) {
    SpawnFileActions actions;
    if (const int error = prepare_file_actions(actions, command); error != 0) {
        return fail(SystemError{error});
    }
    SpawnAttributes attributes;
    if (const int error = prepare_attributes(attributes); error != 0) {
        return fail(SystemError{error});
    }
    // The program path is copied so that its c_str stays valid while argv points at it.
    const std::string program = command.executable.native();
    std::vector<char*> argv;
    // Two more slots: the program path as argv[0] and the terminating null.
    argv.reserve(command.arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : command.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno. environ passes the launcher's
    // own environment to the game.
    if (const int error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        error != 0) {
        return fail(SystemError{error});
    }
    return GameProcess(pid);
}

}  // namespace zorvek::launch
