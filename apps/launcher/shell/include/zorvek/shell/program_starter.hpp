#pragma once

// Starting a desktop program for the player (the file manager on the logs folder) without waiting for
// it: the program is looked up on PATH, its standard input is /dev/null, and a detached waiter collects
// it when it ends, so it never lingers as a defunct process.

#include <functional>
#include <string>
#include <vector>

#include "zorvek/common/result.hpp"

namespace zorvek::shell {

// Starts `argv[0]` with the arguments that follow it, each handed over as one argument (no shell ever
// sees them). Success once the process exists; the failure is the operating system's text for why it
// could not be started ("No such file or directory").
using ProgramStarter = std::function<zorvek::Result<void, std::string>(const std::vector<std::string>& argv)>;

// The real starter: posix_spawnp over this process's environment.
zorvek::Result<void, std::string> start_detached_program(const std::vector<std::string>& argv);

// The program that opens a folder in the desktop's file manager.
inline constexpr const char* kFolderOpener = "xdg-open";

}  // namespace zorvek::shell
