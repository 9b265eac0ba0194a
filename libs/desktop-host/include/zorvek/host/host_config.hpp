#pragma once

// What the host needs to know about the application it shows: its identity, its one window, the
// content security policy of its pages and the window icon. The program passes these values in (the
// launcher its packaged configuration, a test program its own).

#include <cstdint>
#include <optional>
#include <string>

namespace zorvek::host {

// A square RGBA image, 8 bits per channel, rows top to bottom.
struct WindowIcon {
    int size = 0;  // width and height in pixels
    std::string rgba;  // size * size * 4 bytes

    // An icon of one opaque colour.
    static WindowIcon solid(int size, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
};

struct WindowSettings {
    std::string label = "main";
    std::string title;
    // The start page, a path below the application's origin ("index.html").
    std::string url = "index.html";
    int width = 0;  // initial inner size in logical pixels
    int height = 0;
    int min_width = 0;  // the window cannot be made smaller
    int min_height = 0;
    bool resizable = true;
};

struct HostConfig {
    // The application identifier ("com.example.app"): names the single-instance lock and socket and the
    // program name the web view keeps its storage under.
    std::string identifier;
    std::string product_name;
    std::string version;
    WindowSettings window;
    // Sent with every page; nothing when the pages run without a policy.
    std::optional<std::string> content_security_policy;
    WindowIcon icon;
    // The web inspector is reachable (debug builds only).
    bool developer_tools = false;
};

}  // namespace zorvek::host
