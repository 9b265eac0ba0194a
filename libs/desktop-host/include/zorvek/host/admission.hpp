#pragma once

// Which invokes the host accepts, and where each one goes.
//
// The launcher's own commands can do everything the launcher can, so only one page may send them: the
// page shown in the main frame of the window "main", loaded from the application's own origin, speaking
// through the shim that the host injected into that frame. Of the "plugin:" commands only the two that
// the page's event subscriptions need exist; every other one is refused.

#include <string>
#include <string_view>

namespace zorvek::host {

// The scheme and origin the embedded page is served from.
inline constexpr std::string_view kAppScheme = "zorvek";
inline constexpr std::string_view kAppPageBase = "zorvek://localhost/";
// The one window whose page may invoke commands.
inline constexpr std::string_view kMainWindowLabel = "main";

inline constexpr std::string_view kEventListenCommand = "plugin:event|listen";
inline constexpr std::string_view kEventUnlistenCommand = "plugin:event|unlisten";

// Whether `uri` is a page of the application's own origin.
bool is_app_page(std::string_view uri);

// Where a request came from.
struct InvokeSource {
    std::string_view window_label;
    // The address of the document the web view shows.
    std::string_view page_uri;
    // True when the message carried the secret of the shim injected into the main frame, which no
    // sub-frame and no other document holds.
    bool from_main_frame_shim = false;
};

enum class Route {
    LauncherCommand,  // handed to the dispatcher, which may not know the name
    EventListen,
    EventUnlisten,
    Refused,
};

struct Admission {
    Route route = Route::Refused;
    std::string refusal;  // the rejection text when refused
};

Admission admit(std::string_view command, const InvokeSource& source);

}  // namespace zorvek::host
