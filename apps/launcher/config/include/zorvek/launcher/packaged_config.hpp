#pragma once

// The launcher's own packaged values: fixed when the program is built, never read from a file or the
// environment.

#include <string_view>

#include "zorvek/host/host_config.hpp"
#include "zorvek/selfupdate/updater_config.hpp"

namespace zorvek::launcher {

inline constexpr std::string_view kProductName = "Zorvek Online Launcher";
inline constexpr std::string_view kLauncherVersion = "0.1.3";
inline constexpr std::string_view kIdentifier = "com.zorvek.online.launcher";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' asset:; style-src 'self' 'unsafe-inline'; script-src 'self'";

// The host configuration of the launcher: the window "main" titled with the product name, 1280 x 720
// and at least 960 x 540, resizable; the policy above; a 32 x 32 icon of the colour #F3C36A; the web
// inspector in debug builds only.
host::HostConfig packaged_host_config();

// The packaged settings of the launcher's own update: the release feed "/launcher/release.json" on the
// production update host over https, no plain http, and the release public key chosen when the program
// was built (base64 of the text of the .pub file named by ZORVEK_LAUNCHER_UPDATER_PUBLIC_KEY_FILE;
// empty when the build names none).
selfupdate::PackagedUpdaterSettings packaged_updater_settings();

// The text of the built-in release public-key file; empty when the build names none.
std::string_view updater_public_key_file_text();

}  // namespace zorvek::launcher
