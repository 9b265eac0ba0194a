#pragma once

// What the test game saw when it started, written as a JSON document for the tests that launch it:
// its arguments, working folder, standard streams and open descriptors, and the launch-context file
// with its mode and owner and those of its folder.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvek::test_game {

struct FileFacts {
    mode_t mode = 0;
    uid_t owner = 0;
};

struct LaunchContextFacts {
    std::string path;
    std::optional<std::string> bytes;
    std::optional<std::string> error;
    std::optional<FileFacts> file;
    std::optional<FileFacts> directory;
};

struct StartReport {
    std::vector<std::string> arguments;
    std::string working_directory;
    // Where descriptors 0, 1 and 2 point (the target of /proc/self/fd/N), or "closed".
    std::vector<std::string> standard_streams;
    // Every other descriptor that was open when the game started.
    std::vector<int> open_descriptors;
    // The names (not the values) of the environment variables the game started with.
    std::vector<std::string> environment_names;
    std::optional<LaunchContextFacts> launch_context;
};

// The process's own state: working folder, standard streams, open descriptors and environment names.
void observe_process(StartReport& report);

// Reads the launch-context file and looks at its mode and owner and at those of its folder.
LaunchContextFacts observe_launch_context(const std::filesystem::path& path);

// The report as pretty JSON.
std::string report_json(const StartReport& report);

// Writes the report through a temporary file renamed over `path`, so a reader sees all of it or none.
bool write_report(const std::filesystem::path& path, const StartReport& report);

}  // namespace zorvek::test_game
