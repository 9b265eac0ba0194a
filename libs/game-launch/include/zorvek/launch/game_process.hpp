#pragma once

// A started game: a child process of the launcher, started with posix_spawn and watched without
// waiting for it. The launcher never stops the game; it only asks how it is doing and collects its exit
// status once it has ended, so that no finished game is left behind as a defunct process.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/common/result.hpp"

namespace zorvek::launch {

// How a process ended: with an exit code, or killed by a signal.
struct ExitStatus {
    enum class Kind { Code, Signal };
    Kind kind = Kind::Code;
    int value = 0;

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// "exit code: 3" or "signal: 9".
std::string describe_exit_status(const ExitStatus& status);

// A failed operating-system call: its errno.
struct SystemError {
    int error_number = 0;
    // The operating system's text for the errno ("No such file or directory").
    std::string text() const;
};

// One child process, owned by this object until it is released. The object is the only one that
// waits for the child: its status query collects the exit status once the child has ended. When the
// object is released while the child still runs, a detached waiter collects it later, so the child
// never stays behind as a defunct process; the child itself is never signalled.
class GameProcess {
public:
    explicit GameProcess(pid_t pid) noexcept : pid_(pid) {}
    GameProcess(GameProcess&& other) noexcept;
    GameProcess& operator=(GameProcess&& other) noexcept;
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;
    ~GameProcess();

    pid_t pid() const noexcept { return pid_; }

    // Asks without waiting whether the process has ended: no value while it runs, its exit status once
    // it has ended (the same status on every later call). Fails only when the operating system cannot
    // tell.
    zorvek::Result<std::optional<ExitStatus>, SystemError> try_wait();

private:
    void release() noexcept;

    pid_t pid_ = -1;
    std::optional<ExitStatus> exit_status_;
};

// What to start: the program (a full path; no search), its arguments after the program name, and the
// working folder.
struct GameCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::filesystem::path working_directory;
};

// Starts the command as a child process with posix_spawn: in its working folder, standard input, output
// and error on /dev/null, every other descriptor closed, the launcher's environment passed through, an
// empty signal mask and the default action for every signal. Fails with the errno of the spawn (a
// program that cannot be executed or a working folder that cannot be entered included).
zorvek::Result<GameProcess, SystemError> spawn_game_process(const GameCommand& command);

}  // namespace zorvek::launch
