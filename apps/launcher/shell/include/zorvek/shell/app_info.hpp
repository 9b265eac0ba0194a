#pragma once

// What the page is told about the launcher it talks to: its version, the platform and architecture of
// this build, and the runtime root the service uses.

#include <string>

#include "zorvek/common/result.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/shell/launcher_context.hpp"
#include "zorvek/shell/launcher_environment.hpp"

namespace zorvek::shell {

struct AppInfo {
    std::string launcher_version;
    std::string platform;
    std::string architecture;
    std::string zorvek_home;

    friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

// Built afresh from the environment, by the same rules as the service configuration: `zorvek_home` is
// the runtime root the service uses in the running mode, and the record fails only where that
// configuration fails, with the plain text of the failure ("Could not resolve launcher repository
// root", or the runtime path error's text). Takes no lock and touches no file.
zorvek::Result<AppInfo, std::string> build_app_info(const LauncherEnvironment& environment, const BuildFacts& build);

// {"launcher_version":...,"platform":...,"architecture":...,"zorvek_home":...}
void write_app_info(json::Writer& writer, const AppInfo& info);

}  // namespace zorvek::shell
