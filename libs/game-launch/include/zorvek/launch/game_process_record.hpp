#pragma once

// The record of the game that a launch started, for the launchers that come after it. The game outlives
// the launcher that started it (which by default closes itself once the game has started), so a launcher
// started later cannot ask a child process of its own whether the game runs: it reads this record instead
// before an update, an apply or a repair touches the game's files.
//
// The record names the process by three things, since a process id alone says little once its process
// has ended: the id, the process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat;
// another process that later gets the same id starts later), and the boot id of the kernel
// (/proc/sys/kernel/random/boot_id; after a reboot the ids and the clock start over). The file is
// `running-game.json` in the launcher folder, one compact JSON object
// {"pid":N,"start_time_ticks":N,"boot_id":"..."}, written atomically and private to the launcher's user.
// It is not in the temporary folder, which the cache cleanup empties while the game may still run.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::launch {

// One process as this boot of the machine knows it.
struct GameProcessIdentity {
    pid_t pid = 0;
    // When the process started, in clock ticks since boot.
    std::uint64_t start_time_ticks = 0;
    std::string boot_id;

    friend bool operator==(const GameProcessIdentity&, const GameProcessIdentity&) = default;
};

// `running-game.json` in the launcher folder of `paths`.
std::filesystem::path game_process_record_path(const core::RuntimePaths& paths);

// The identity of process `pid` while it runs; nothing when no process has that id or the one that has it
// has ended (a defunct process not yet collected by its parent included). Fails with "Game process status
// could not be checked." when /proc cannot tell.
core::CoreResult<std::optional<GameProcessIdentity>> running_process_identity(pid_t pid);

// Writes the record of `identity` over any earlier one, atomically and with mode 0600.
core::CoreResult<void> write_game_process_record(const core::RuntimePaths& paths, const GameProcessIdentity& identity);

// Records process `pid`, a game just started, as the running game. A process that has already ended is
// not recorded, and a record that names another game still running (recorded_game_is_running) is kept:
// that game is the one whose files must not be touched while it runs.
core::CoreResult<void> record_started_game(const core::RuntimePaths& paths, pid_t pid);

// Whether the recorded game still runs: true only when the record names a process that runs now, on this
// boot, with the recorded start time. No record, a record that cannot be parsed, and a record of a process
// that has ended, of another process that got its id, or of another boot, answer false; such a record is
// deleted (how that goes is not reported). Fails with "Game process status could not be checked." only
// when the record exists but cannot be read, or /proc cannot tell about its process.
core::CoreResult<bool> recorded_game_is_running(const core::RuntimePaths& paths);

}  // namespace zorvek::launch
