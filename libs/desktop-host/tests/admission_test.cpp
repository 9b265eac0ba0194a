/*
 * Checks, over a table of cases, which route admit gives a command and what refusal text it
 * writes. The outcome depends on the window label, the page URI and whether the message came
 * through the shim.
 */
#include "zorvek/host/admission.hpp"

#include <gtest/gtest.h>

namespace zorvek::host {
namespace {

// The only page origin admitted: the zorvek scheme with the host exactly localhost.
constexpr std::string_view kPage = "zorvek://localhost/index.html";

TEST(Admission, RoutesAndRefusals) {
    struct Case {
        std::string_view command;
        std::string_view label;
        std::string_view uri;
        bool from_shim;
        Route route;
        std::string_view refusal;
    };
    // Command names pass by exact match: the two event commands and any non-plugin name, even an
    // empty one, are routed; emit, the other plugin commands and a name with a trailing space are
    // refused, with the name quoted.
    const Case cases[] = {
        // The page of the window "main", through its shim.
        {"plugin:event|listen", "main", kPage, true, Route::EventListen, ""},
        {"plugin:event|unlisten", "main", kPage, true, Route::EventUnlisten, ""},
        {"get_app_info", "main", kPage, true, Route::LauncherCommand, ""},
        {"get_News", "main", kPage, true, Route::LauncherCommand, ""},  // the dispatcher judges the name
        {"", "main", kPage, true, Route::LauncherCommand, ""},
        {"get_app_info", "main", "zorvek://localhost/", true, Route::LauncherCommand, ""},
        {"plugin:window|close", "main", kPage, true, Route::Refused, "Command plugin:window|close not allowed"},
        {"plugin:window|set_size", "main", kPage, true, Route::Refused, "Command plugin:window|set_size not allowed"},
        {"plugin:updater|check", "main", kPage, true, Route::Refused, "Command plugin:updater|check not allowed"},
        {"plugin:event|emit", "main", kPage, true, Route::Refused, "Command plugin:event|emit not allowed"},
        {"plugin:event|listen ", "main", kPage, true, Route::Refused, "Command plugin:event|listen  not allowed"},
        // Any other window, origin or sender is admitted to nothing.
        {"plugin:event|listen", "other", kPage, true, Route::Refused,
         "Command plugin:event|listen not allowed from this page"},
        {"get_app_info", "other", kPage, true, Route::Refused, "Command get_app_info not allowed from this page"},
        {"get_app_info", "main", "https://example.com/", true, Route::Refused,
         "Command get_app_info not allowed from this page"},
        {"get_app_info", "main", "zorvek://localhost.example.com/", true, Route::Refused,
         "Command get_app_info not allowed from this page"},
        {"get_app_info", "main", "zorvek://localhost@example.com/", true, Route::Refused,
         "Command get_app_info not allowed from this page"},
        {"get_app_info", "main", "file:///index.html", true, Route::Refused,
         "Command get_app_info not allowed from this page"},
        {"get_app_info", "main", "about:blank", true, Route::Refused, "Command get_app_info not allowed from this page"},
        {"get_app_info", "main", "", true, Route::Refused, "Command get_app_info not allowed from this page"},
        {"plugin:event|listen", "main", kPage, false, Route::Refused,
         "Command plugin:event|listen not allowed from this page"},
        {"get_app_info", "main", kPage, false, Route::Refused, "Command get_app_info not allowed from this page"},
    };
    // A window other than main, any other origin (a longer host, userinfo, file, about:blank or
    // empty) or a message not from the shim all get the same "not allowed from this page" refusal,
    // whatever the command. The streamed fields name the failing row, since the rows carry no
    // names of their own.
    for (const Case& c : cases) {
        const Admission admission = admit(c.command, InvokeSource{c.label, c.uri, c.from_shim});
        EXPECT_EQ(admission.route, c.route) << c.command << " " << c.label << " " << c.uri << " " << c.from_shim;
        EXPECT_EQ(admission.refusal, c.refusal) << c.command << " " << c.label << " " << c.uri;
    }
}

}  // namespace
}  // namespace zorvek::host
