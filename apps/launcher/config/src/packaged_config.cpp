/*
 * Fills the launcher's host and self-update settings from the header's build-time constants, so
 * nothing here reads a file or the environment. The host window, policy, icon and inspector switch
 * come from fixed values and the build mode; the updater gets one feed address and, when the build
 * embedded one, the base64 text of the release key.
 */
#include "zorvek/launcher/packaged_config.hpp"

#include "zorvek/core/base64.hpp"
#include "zorvek/core/update_origin.hpp"

namespace zorvek::launcher {

host::HostConfig packaged_host_config() {
    host::HostConfig config;
    config.identifier = std::string(kIdentifier);
    config.product_name = std::string(kProductName);
    config.version = std::string(kLauncherVersion);
    config.window.label = "main";
    config.window.title = std::string(kProductName);
    config.window.url = "index.html";
    config.window.width = 1280;
    config.window.height = 720;
    config.window.min_width = 960;
    config.window.min_height = 540;
    config.window.resizable = true;
    config.content_security_policy = std::string(kContentSecurityPolicy);
    config.icon = host::WindowIcon::solid(32, 0xF3, 0xC3, 0x6A);
#ifdef NDEBUG
    config.developer_tools = false;
#else
    config.developer_tools = true;
#endif
    return config;
}

selfupdate::PackagedUpdaterSettings packaged_updater_settings() {
    selfupdate::PackagedUpdaterSettings settings;
    // The feed list has exactly one entry: the production update origin with the launcher's
    // release path appended.
    settings.endpoints = {core::production_update_origin() + "/launcher/release.json"};
    const std::string_view key_file = updater_public_key_file_text();
    // The key is set only when the build embedded key text; otherwise `pubkey` keeps whatever
    // value the settings type starts with.
    if (!key_file.empty()) {
        settings.pubkey = core::encode_base64(key_file);
    }
    settings.insecure_transport = false;
    return settings;
}

}  // namespace zorvek::launcher
