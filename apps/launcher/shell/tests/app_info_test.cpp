// get_app_info: the version, the build's platform and architecture, and the runtime root the service
// uses in the running mode, failing only where the service's own configuration fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "shell_test_support.hpp"
#include "zorvek/contract/release_enums.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/shell/app_info.hpp"
#include "zorvek/update/update_service_config.hpp"

namespace zorvek::shell {
namespace {

namespace fs = std::filesystem;

// The checkout the build is placed at through test::build_at; in development with no override the
// home folder is derived from it, so "/work/checkout" becomes "/work/checkout/local/runtime" in
// the first row.
const fs::path kRepository = "/work/checkout";

// One row of the table: the raw inputs put into a LauncherEnvironment, and what either the app
// info or both builders must produce from them.
struct InfoCase {
    std::string name;
    // Written into dev_update_origin; the rows show "1" selecting development, while absent, "0"
    // and "false" all select production.
    std::optional<std::string> mode;
    // The raw override text, before any trimming or normalizing, so padded, relative and blank
    // values can be given as they would arrive.
    std::optional<std::string> zorvek_home;
    core::AppDataEnvironment app_data;
    // The home folder, or the failure text.
    std::string expected;
    // When true, expected is the error text that build_app_info and launcher_service_config must
    // both return; when false, it is the home folder.
    bool fails = false;
};

TEST(AppInfo, TheHomeFolderIsTheRootTheServiceUses) {
    // The data folder is set here and the home folder too; the production row expects
    // "/data/local/ZorvekOnline", so the data folder is used first, and the next-but-one row drops
    // it to reach the ".local/share" fallback under the home folder.
    const core::AppDataEnvironment local{"/data/local", std::nullopt, "/home/player"};
    // The modes check a blank override differently: "  " in development reports it as empty, while
    // " " in production reports it as not absolute.
    const InfoCase cases[] = {
        {"development, no override", "1", std::nullopt, local, "/work/checkout/local/runtime"},
        {"development, override trimmed", "1", "  /srv/dev\t", local, "/srv/dev"},
        {"development, blank override", "1", "  ", local, "ZORVEK_HOME environment override cannot be empty", true},
        {"development, relative override", "1", "dev", local, "ZORVEK_HOME environment override must be absolute", true},
        // In production the home folder is where the player's files are, never the build's checkout.
        {"production, no override", std::nullopt, std::nullopt, local, "/data/local/ZorvekOnline"},
        {"production, home folder only", "0", std::nullopt, {std::nullopt, std::nullopt, "/home/player"},
         "/home/player/.local/share/ZorvekOnline"},
        {"production, override trimmed", std::nullopt, " /srv/zorvek ", local, "/srv/zorvek"},
        {"production, override normalized", std::nullopt, "/srv/./zorvek/", local, "/srv/zorvek"},
        {"production, blank override", "false", " ", local, "ZORVEK_HOME environment override must be absolute", true},
        {"production, no data folder", std::nullopt, std::nullopt, {}, "operating system application data directory is unavailable",
         true},
    };
    // Each row builds the app info and the service configuration from the same environment and
    // build, so their answers can be compared with each other and not only with the table.
    for (const InfoCase& c : cases) {
        LauncherEnvironment environment;
        environment.dev_update_origin = c.mode;
        environment.zorvek_home = c.zorvek_home;
        environment.app_data = c.app_data;
        const auto info = build_app_info(environment, test::build_at(kRepository));
        const auto config = launcher_service_config(environment, test::build_at(kRepository));
        if (c.fails) {
            ASSERT_FALSE(info.ok()) << c.name;
            EXPECT_EQ(info.error(), c.expected) << c.name;
            // The command fails exactly where building the service would.
            ASSERT_FALSE(config.ok()) << c.name;
            // The configuration error carries a structured record; only its diagnostic_message has
            // to match the app info's plain error string.
            EXPECT_EQ(config.error().diagnostic_message, c.expected) << c.name;
            continue;
        }
        // The error is printed on failure, so a row that fails unexpectedly shows its reason.
        ASSERT_TRUE(info.ok()) << c.name << ": " << info.error();
        EXPECT_EQ(info->zorvek_home, c.expected) << c.name;
        ASSERT_TRUE(config.ok()) << c.name;
        // The reported home must be the displayed form of the configuration's runtime root, so
        // "/srv/./zorvek/" comes out as "/srv/zorvek" on both sides.
        EXPECT_EQ(info->zorvek_home, core::display_path(config->runtime_paths.root)) << c.name;
        // Version and platform are fixed for the build under test; the architecture comes from the
        // compiled constant, so none of the three depends on the row.
        EXPECT_EQ(info->launcher_version, "0.1.3");
        EXPECT_EQ(info->platform, "linux");
        EXPECT_EQ(info->architecture, contract::to_text(update::kBuildArchitecture));
    }

    // Without the second BuildFacts value the repository root cannot be found, and the app info
    // fails with this text even in a development environment given an override.
    const auto unresolvable = build_app_info(test::development_environment("/srv/dev"), BuildFacts{"/shell", std::nullopt});
    ASSERT_FALSE(unresolvable.ok());
    EXPECT_EQ(unresolvable.error(), "Could not resolve launcher repository root");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Only the value before the first change of each name is recorded, so setting the same
    // variable twice still restores what was there before the test; an absent variable is kept as
    // nullopt so that it is later unset, not set to empty text.
    void set(const char* name, std::optional<std::string> value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back every name that was touched: the saved text if it existed, otherwise the variable
    // is removed again.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // One entry per variable name, holding its value from before the test.
    std::map<std::string, std::optional<std::string>> saved_;
};

// The environment changes between requests on the same state, so a later answer can only match if
// the command reads the environment again at each call.
TEST(AppInfo, TheCommandReadsTheEnvironmentAtEachCallAndNeedsNoService) {
    ScopedEnvironment environment;
    environment.set("ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN", "1");
    // The padded value is expected back trimmed, as "/srv/zorvek-dev".
    environment.set("ZORVEK_HOME", " /srv/zorvek-dev ");
    // The service could not be built, and no command here needs it.
    LauncherAppState state([]() -> core::CoreResult<service::LauncherService> {
        // Any call to the factory fails the test, so passing proves get_app_info never builds the
        // service.
        ADD_FAILURE() << "get_app_info built the service";
        return fail(core::new_launcher_error(core::ErrorKind::Internal, "x", "x", false, "test"));
    });
    test::RecordingApp app;
    // The answer is "ok " followed by the JSON record, with the architecture text spliced in from
    // the build constant.
    const std::string expected = R"(ok {"launcher_version":"0.1.3","platform":"linux","architecture":")" +
                                 std::string(contract::to_text(update::kBuildArchitecture)) +
                                 R"(","zorvek_home":"/srv/zorvek-dev"})";
    EXPECT_EQ(test::request(state, app, "get_app_info"), expected);
    // An arguments object with unknown keys gives the same answer, so the command ignores its
    // arguments.
    EXPECT_EQ(test::request(state, app, "get_app_info", R"({"ignored":1})"), expected);

    // A relative override set after two good answers makes the next call fail, and no answer was
    // kept from earlier calls.
    environment.set("ZORVEK_HOME", "relative/home");
    EXPECT_EQ(test::request(state, app, "get_app_info"), "err ZORVEK_HOME environment override must be absolute");
    EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace zorvek::shell
