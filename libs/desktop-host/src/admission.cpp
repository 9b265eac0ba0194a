/*
 * Sorts an invoke from the page into a route: refused unless it came from the main frame's shim in
 * the main window on an application page, then event listen, event unlisten, a refused plugin
 * command, or a launcher command.
 */
#include "zorvek/host/admission.hpp"

namespace zorvek::host {

bool is_app_page(std::string_view uri) { return uri.starts_with(kAppPageBase); }

Admission admit(std::string_view command, const InvokeSource& source) {
    if (!source.from_main_frame_shim || source.window_label != kMainWindowLabel || !is_app_page(source.page_uri)) {
        return {Route::Refused, "Command " + std::string(command) + " not allowed from this page"};
    }
    if (command == kEventListenCommand) {
        return {Route::EventListen, {}};
    }
    if (command == kEventUnlistenCommand) {
        return {Route::EventUnlisten, {}};
    }
    if (command.starts_with("plugin:")) {
        return {Route::Refused, "Command " + std::string(command) + " not allowed"};
    }
    return {Route::LauncherCommand, {}};
}

}  // namespace zorvek::host
