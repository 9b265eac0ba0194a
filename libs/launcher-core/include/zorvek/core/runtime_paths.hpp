#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::core {

// The folders and files of one runtime root. Every path but `root` is `root` with fixed components
// appended; the record is built once and never changes.
struct RuntimePaths {
    std::filesystem::path root;
    std::filesystem::path launcher_dir;
    std::filesystem::path config_dir;
    std::filesystem::path cache_dir;
    std::filesystem::path logs_dir;
    std::filesystem::path temp_dir;
    std::filesystem::path staging_dir;
    std::filesystem::path rollback_dir;
    std::filesystem::path game_dir;
    std::filesystem::path downloads_dir;
    std::filesystem::path diagnostics_dir;
    std::filesystem::path database_dir;
    std::filesystem::path database_path;

    friend bool operator==(const RuntimePaths&, const RuntimePaths&) = default;
};

enum class RuntimePathErrorKind : std::uint8_t {
    EmptyOverride,
    RelativeOverride,
    NoAppDataDirectory,
    EscapesRoot,
    CreateDirectory,
    LinkedDirectory,
};

// The error of the runtime-path operations. `path` is set only for CreateDirectory (the folder that could
// not be created) and LinkedDirectory (the folder of the layout that is a symbolic link), in display form.
struct RuntimePathError {
    RuntimePathErrorKind kind = RuntimePathErrorKind::EscapesRoot;
    std::string path;

    friend bool operator==(const RuntimePathError&, const RuntimePathError&) = default;
};

template <class T>
using RuntimePathResult = zorvek::Result<T, RuntimePathError>;

// The fixed English display text of the error; it becomes the diagnostic of a launcher error.
std::string format_runtime_path_error(const RuntimePathError& error);

// A path as text for messages: its bytes, with sequences that are not valid UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// `.` and `..` resolved and repeated `/` collapsed, by text alone (links are not followed). `..` never
// climbs above the root or the start of a relative path: `a/../../b` gives `b`, `/../x` gives `/x`.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

// Whether `path` lies under `base` (or is `base`), comparing whole components byte for byte; `/a/bc`
// does not lie under `/a/b`. Neither path is normalized here.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// The layout under `root`, normalized first; RelativeOverride when the root is not absolute.
RuntimePathResult<RuntimePaths> runtime_paths_from_root(const std::filesystem::path& root);

// The environment values that locate the user's local application data folder.
struct AppDataEnvironment {
    std::optional<std::string> local_app_data;  // LOCALAPPDATA
    std::optional<std::string> xdg_data_home;   // XDG_DATA_HOME
    std::optional<std::string> home;            // HOME
};

// Reads LOCALAPPDATA, XDG_DATA_HOME and HOME from the process environment, as raw bytes.
AppDataEnvironment read_app_data_environment();

// The local application data folder: LOCALAPPDATA when set (as it is, even empty), else XDG_DATA_HOME when
// set to an absolute path, else `.local/share` under a non-empty HOME; NoAppDataDirectory when none is.
RuntimePathResult<std::filesystem::path> local_app_data_directory(const AppDataEnvironment& environment);

// The production layout under `ZorvekOnline` in the local application data folder of `environment`.
RuntimePathResult<RuntimePaths> runtime_paths_from_app_data(const AppDataEnvironment& environment);

// The production layout under `ZorvekOnline` in the local application data folder of this process.
RuntimePathResult<RuntimePaths> runtime_paths_from_local_app_data();

// The production layout: the trimmed ZORVEK_HOME value when one is given (an empty or relative one is
// RelativeOverride), otherwise the local application data layout.
RuntimePathResult<RuntimePaths> runtime_paths_for_production(std::optional<std::string_view> zorvek_home,
                                                            const AppDataEnvironment& environment);

// The development root: the override trimmed of Unicode white space (EmptyOverride when nothing is left,
// RelativeOverride when it is not absolute), or `local/runtime` under the repository root without one.
RuntimePathResult<std::filesystem::path> runtime_root_from_override(const std::filesystem::path& repository_root,
                                                                    std::optional<std::string_view> override_text);

// runtime_root_from_override with the process's ZORVEK_HOME; unset or not valid UTF-8 counts as absent.
RuntimePathResult<std::filesystem::path> runtime_root_for_development(const std::filesystem::path& repository_root);

// ZORVEK_HOME as UTF-8 text, absent when unset or not valid UTF-8.
std::optional<std::string> read_zorvek_home();

// The top folder of the source checkout this program was built from.
std::filesystem::path source_checkout_root();

// Creates the eleven folders of the layout (the root as the parent of the first), stopping at the first
// failure; folders made before it stay. Below the root every folder is made one level at a time and none is
// entered through a symbolic link: a folder of the layout that is a link (which would move the game, the
// database or the log to wherever it points) fails with LinkedDirectory naming it, before anything is
// created through it. The root itself may be a link.
RuntimePathResult<void> create_runtime_directories(const RuntimePaths& paths);

// The game folder joined with `relative_path`, refused (EscapesRoot) when it leaves the runtime root or
// lies in the staging or rollback folder. The result is the joined path as joined, not normalized.
RuntimePathResult<std::filesystem::path> resolve_managed_game_path(const RuntimePaths& paths,
                                                                   std::string_view relative_path);

}  // namespace zorvek::core
