#pragma once

// The launch-context file: how an online launch hands the game its fresh game ticket. The file lives in
// the folder `launch-contexts` under the launcher's temporary folder, is private to the launcher's user
// from the moment it is created, and lives only from just before the game starts until its start-up is
// confirmed or the launch fails.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::launch {

// The game ticket and the account it is for, as the game receives them. The ticket secret is held in
// the clear; nothing but the file's bytes ever carries it.
struct LaunchContext {
    std::string ticket_id;
    std::string ticket_secret;
    std::string server_instance_id;
    std::string host;
    std::uint16_t udp_port = 0;
    std::string protocol_version;
    std::string expires_at_utc;
    std::optional<std::string> account_login_id;

    friend bool operator==(const LaunchContext&, const LaunchContext&) = default;
};

// The file's bytes: one compact JSON object with the members "ticketId", "ticketSecret",
// "serverInstanceId", "host", "udpPort" (a number), "protocolVersion", "expiresAtUtc" and
// "accountLoginId" (a string or null), in that order, with no white space and no trailing newline.
std::string serialize_launch_context(const LaunchContext& context);

// `launch-contexts` in the temporary folder of `paths`.
std::filesystem::path launch_context_directory(const core::RuntimePaths& paths);

// "launch-context-{pid}-{nanoseconds since the Unix epoch}.json"; 0 nanoseconds for a clock that reads
// earlier than the epoch.
std::string launch_context_file_name(pid_t pid, std::chrono::system_clock::time_point now);

// Writes a new launch-context file and returns its path. Creates the temporary folder and the contexts
// folder as needed and makes the contexts folder private, removes the launch-context files earlier
// launches left there, then creates the new file as a private file (creation fails if the name
// exists) and writes the context into it. Once the file exists, every failure deletes it again.
core::CoreResult<std::filesystem::path> write_launch_context(const core::RuntimePaths& paths,
                                                            const LaunchContext& context);

// Succeeds when `path`, normalized lexically, lies under the runtime root and under the contexts
// folder (the folder itself included).
core::CoreResult<void> check_launch_context_path(const core::RuntimePaths& paths, const std::filesystem::path& path);

// Deletes a launch-context file after checking its path; a file that is not there counts as deleted.
core::CoreResult<void> remove_launch_context(const core::RuntimePaths& paths, const std::filesystem::path& path);

// Deletes the file whose write failed (ignoring how that goes) and returns the error to report, with
// the write's `error_number` as its source.
core::LauncherError fail_launch_context_write(const core::RuntimePaths& paths, const std::filesystem::path& path,
                                             int error_number);

}  // namespace zorvek::launch
