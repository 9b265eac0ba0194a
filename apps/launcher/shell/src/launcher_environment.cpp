/*
 * Reads the launcher's environment variables and judges their on/off switches. from_process takes
 * one snapshot of the variables the launcher context uses, so later steps work from that record
 * rather than the live environment.
 */
#include "zorvek/shell/launcher_environment.hpp"

#include <cstdlib>

#include "zorvek/common/text.hpp"
#include "zorvek/core/update_origin.hpp"

namespace zorvek::shell {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// Off when unset, not UTF-8, or blank, or when it reads "0" or "false" after trimming and
// lowercasing. Any other text counts as on, so " TRUE ", "yes", "no" and "2" all switch it on.
bool environment_switch_on(const std::optional<std::string>& value) {
    if (!value || !is_valid_utf8(*value)) {
        return false;
    }
    const std::string judged = ascii_lowercase(trim_unicode_white_space(*value));
    return !judged.empty() && judged != "0" && judged != "false";
}

LauncherEnvironment LauncherEnvironment::from_process() {
    return LauncherEnvironment{
        .public_key = environment_variable("ZORVEK_LAUNCHER_PUBLIC_KEY"),
        .dev_update_origin = environment_variable("ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN"),
        .zorvek_home = environment_variable("ZORVEK_HOME"),
        .app_data = core::read_app_data_environment(),
        .trusted_update_hosts = environment_variable(core::kTrustedUpdateHostsVariable),
        .automation = environment_variable("ZORVEK_LAUNCHER_AUTOMATION"),
    };
}

}  // namespace zorvek::shell
