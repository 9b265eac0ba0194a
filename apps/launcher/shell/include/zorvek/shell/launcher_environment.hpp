#pragma once

// The environment variables the launcher reads, and the one rule by which a variable works as a switch.
// The service configuration and the application information read a snapshot taken once per call, so
// both judge the same values and tests can hand in their own.

#include <optional>
#include <string>
#include <string_view>

#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::shell {

// The raw bytes of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// A switch variable: off when not set, not UTF-8, or, trimmed of Unicode white space and with A to Z
// lower-cased, empty, "0" or "false"; on for anything else ("1", "true", "no", "off", "00" alike).
bool environment_switch_on(const std::optional<std::string>& value);

struct LauncherEnvironment {
    std::optional<std::string> public_key;            // ZORVEK_LAUNCHER_PUBLIC_KEY
    std::optional<std::string> dev_update_origin;     // ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN
    std::optional<std::string> zorvek_home;           // ZORVEK_HOME
    core::AppDataEnvironment app_data;                // LOCALAPPDATA, XDG_DATA_HOME, HOME
    std::optional<std::string> trusted_update_hosts;  // ZORVEK_TRUSTED_UPDATE_HOSTS
    std::optional<std::string> automation;            // ZORVEK_LAUNCHER_AUTOMATION

    // The variables of this process, read now.
    static LauncherEnvironment from_process();
};

}  // namespace zorvek::shell
