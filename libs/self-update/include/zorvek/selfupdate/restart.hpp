#pragma once

// Starting the launcher again after it replaced itself.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zorvek/common/result.hpp"

namespace zorvek::selfupdate {

// This process's command line as it was started, program name first (/proc/self/cmdline).
zorvek::Result<std::vector<std::string>, std::string> current_command_line();

// Starts `executable` with `arguments` (the program name first) and this process's environment,
// directly, without a shell; the new process is left to run on its own. Its id, or why it could not
// be started.
zorvek::Result<pid_t, std::string> start_executable(const std::filesystem::path& executable,
                                                    const std::vector<std::string>& arguments);

}  // namespace zorvek::selfupdate
