/*
 * Keeps a small JSON record in the launcher folder naming the game a launcher started, so that a
 * later launcher process can tell whether that game still runs. A game is identified by its pid,
 * its start time in clock ticks from /proc/<pid>/stat, and the kernel's boot id; all three must
 * match, so a reused pid or a reboot makes a record stale. recorded_game_is_running reads and
 * checks the record, deleting it when it is no record or is stale. record_started_game writes a
 * record only when the new process is still running and no live record exists.
 */
#include "zorvek/launch/game_process_record.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvek/common/file_read.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/record.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::launch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordName = "running-game.json";
// The kernel gives each boot a new id, so a record written before a reboot never matches.
constexpr std::string_view kBootIdPath = "/proc/sys/kernel/random/boot_id";
// A record is a few dozen bytes, a stat line of /proc well under a kilobyte.
constexpr std::uint64_t kMaxReadBytes = 4096;
// The fields of a stat line after the command name: field 3 (state) comes first, field 22 (starttime) 19
// places later.
constexpr std::size_t kStartTimeIndex = 19;

// Status failures are marked retryable and carry the underlying read error as their source
// message.
core::LauncherError status_error(std::string diagnostic, std::string source) {
    return core::with_source_message(
        core::new_launcher_error_with_detail(core::ErrorKind::GameLaunchReservedForFuture,
                                             "Game process status could not be checked.", std::move(diagnostic), true,
                                             "game.launch.status"),
        std::move(source));
}

core::CoreResult<std::string> current_boot_id() {
    auto bytes = read_whole_file(fs::path(std::string(kBootIdPath)), kMaxReadBytes);
    if (!bytes.ok()) {
        return fail(status_error("failed to read the boot id", bytes.error().message));
    }
    std::string text = std::move(bytes).value();
    // The file ends in a newline, which would otherwise make every comparison with a recorded id
    // fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return fail(status_error("failed to read the boot id", "empty boot id"));
    }
    return text;
}

struct ProcessStat {
    char state = '?';
    std::uint64_t start_time_ticks = 0;
};

// A line of /proc/<pid>/stat: "pid (command) state ppid ...". The command may hold blanks and
// parentheses, so the fields are read after its last ')'.
std::optional<ProcessStat> parse_process_stat(std::string_view line) {
    // The last ')' is used, not the first: for "42 (a) b) S 1 ..." the command is "a) b" and the
    // fields start at " S".
    const std::size_t close = line.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields;
    std::string_view rest = line.substr(close + 1);
    // Exactly twenty fields are taken and the rest of the line is ignored; a line that runs out
    // earlier is rejected.
    while (fields.size() <= kStartTimeIndex) {
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(start);
        // The last field may have no separator after it, so a missing one is clamped to the end of
        // the rest.
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // The state field must be a single character.
    if (fields[0].size() != 1) {
        return std::nullopt;
    }
    ProcessStat stat;
    stat.state = fields[0][0];
    const std::string_view ticks = fields[kStartTimeIndex];
    // The whole field must be digits; "123x" or an overflowing number is rejected.
    const auto [end, error] = std::from_chars(ticks.data(), ticks.data() + ticks.size(), stat.start_time_ticks);
    if (error != std::errc() || end != ticks.data() + ticks.size()) {
        return std::nullopt;
    }
    return stat;
}

// Zombie ('Z') and dead ('X', 'x' in old kernels): the process has ended.
bool has_ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

core::CoreResult<std::optional<ProcessStat>> running_process_stat(pid_t pid) {
    const fs::path path = fs::path("/proc") / std::to_string(pid) / "stat";
    auto line = read_whole_file(path, kMaxReadBytes);
    if (!line.ok()) {
        // The process is gone, or went while its line was read.
        if (line.error().error_number == ENOENT || line.error().error_number == ESRCH) {
            return std::optional<ProcessStat>();
        }
        return fail(status_error("failed to read " + path.string(), line.error().message));
    }
    const auto stat = parse_process_stat(line.value());
    if (!stat) {
        return fail(status_error("failed to parse " + path.string(), "unexpected stat line"));
    }
    // A zombie still has a /proc entry but has ended, so it counts as not running.
    if (has_ended(stat->state)) {
        return std::optional<ProcessStat>();
    }
    return std::optional<ProcessStat>(*stat);
}

// The pid is read as an unsigned 64-bit number and range-checked, so 0, negatives written as large
// numbers and values above pid_t's maximum are refused before the cast.
json::Result<GameProcessIdentity> read_running_game(json::Source& source) {
    GameProcessIdentity identity;
    std::uint64_t pid = 0;
    const json::Field fields[] = {
        {"pid", json::Presence::Required, json::into(pid, json::read_u64)},
        {"start_time_ticks", json::Presence::Required, json::into(identity.start_time_ticks, json::read_u64)},
        {"boot_id", json::Presence::Required, json::into(identity.boot_id, json::read_string)},
    };
    json::RecordOptions options;
    options.allow_array = false;
    ZORVEK_TRY(json::read_record(source, "RunningGame", fields, options));
    if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return fail(source.error("pid out of range"));
    }
    identity.pid = static_cast<pid_t>(pid);
    return identity;
}

// The record as written; nothing for a file that is no record.
std::optional<GameProcessIdentity> parse_record(std::string_view bytes) {
    auto identity = json::read_document(bytes, read_running_game);
    // A record with an empty boot id is treated like one that does not parse.
    if (!identity.ok() || identity->boot_id.empty()) {
        return std::nullopt;
    }
    return std::move(identity).value();
}

// A record that names no running game is of no further use.
bool forget_record(const fs::path& path) {
    (void)::unlink(path.c_str());
    return false;
}

}  // namespace

fs::path game_process_record_path(const core::RuntimePaths& paths) { return paths.launcher_dir / kRecordName; }

// A non-positive pid yields no identity without touching /proc. The boot id is read only once the
// process is known to be running.
core::CoreResult<std::optional<GameProcessIdentity>> running_process_identity(pid_t pid) {
    if (pid <= 0) {
        return std::optional<GameProcessIdentity>();
    }
    auto stat = running_process_stat(pid);
    if (!stat.ok()) {
        return std::move(stat).failure();
    }
    if (!stat.value()) {
        return std::optional<GameProcessIdentity>();
    }
    auto boot_id = current_boot_id();
    if (!boot_id.ok()) {
        return std::move(boot_id).failure();
    }
    return std::optional<GameProcessIdentity>(
        GameProcessIdentity{pid, stat.value()->start_time_ticks, std::move(boot_id).value()});
}

// The keys match the ones read_running_game expects. The file is written atomically with the
// private mode, so a reader sees either the old record or the new one, never a partial one.
core::CoreResult<void> write_game_process_record(const core::RuntimePaths& paths, const GameProcessIdentity& identity) {
    std::string bytes;
    json::Writer writer(bytes, json::Layout::Compact);
    writer.begin_object();
    writer.key("pid");
    writer.u64(static_cast<std::uint64_t>(identity.pid));
    writer.key("start_time_ticks");
    writer.u64(identity.start_time_ticks);
    writer.key("boot_id");
    writer.string(identity.boot_id);
    writer.end_object();
    return core::write_atomic(game_process_record_path(paths), bytes, core::kPrivateFileMode);
}

// A process that has already ended is not recorded, and a failed check writes nothing.
core::CoreResult<void> record_started_game(const core::RuntimePaths& paths, pid_t pid) {
    auto identity = running_process_identity(pid);
    if (!identity.ok()) {
        return std::move(identity).failure();
    }
    if (!identity.value()) {
        return {};
    }
    // This also deletes a stale record before the new one is written.
    auto recorded = recorded_game_is_running(paths);
    if (!recorded.ok()) {
        return std::move(recorded).failure();
    }
    // A record that names a live game is kept; the game recorded first wins over this one.
    if (recorded.value()) {
        return {};
    }
    return write_game_process_record(paths, *identity.value());
}

// The checks go from cheapest to dearest: file, parse, boot id, then /proc. The boot id comes
// before the pid check because a pid from an earlier boot means nothing now.
core::CoreResult<bool> recorded_game_is_running(const core::RuntimePaths& paths) {
    const fs::path path = game_process_record_path(paths);
    auto bytes = read_whole_file(path, kMaxReadBytes);
    if (!bytes.ok()) {
        const int error_number = bytes.error().error_number;
        if (error_number == ENOENT) {
            return false;
        }
        // Too large for a record, or a folder in its place: not a record.
        if (error_number == EFBIG || error_number == EISDIR) {
            return forget_record(path);
        }
        // Any other read error fails the check and leaves the record in place.
        return fail(status_error("failed to read " + core::display_path(path), bytes.error().message));
    }
    const auto recorded = parse_record(bytes.value());
    if (!recorded) {
        return forget_record(path);
    }
    auto boot_id = current_boot_id();
    if (!boot_id.ok()) {
        return std::move(boot_id).failure();
    }
    if (recorded->boot_id != boot_id.value()) {
        return forget_record(path);
    }
    auto stat = running_process_stat(recorded->pid);
    if (!stat.ok()) {
        return std::move(stat).failure();
    }
    // A different start time for the same pid means the pid now belongs to another process.
    if (!stat.value() || stat.value()->start_time_ticks != recorded->start_time_ticks) {
        return forget_record(path);
    }
    return true;
}

}  // namespace zorvek::launch
