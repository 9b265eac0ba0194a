// How the service is configured from the environment: the mode switch, the runtime root per mode, the
// public update key per mode, the repository root, the defaults and origins, and the service built
// over a real folder.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell_test_support.hpp"
#include "zorvek/core/base64.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/shell/launcher_context.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::shell {
namespace {

namespace fs = std::filesystem;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

const fs::path kRepository = "/work/checkout";

// Returns a default environment that differs only in the development-origin variable, which
// launcher_mode reads as the mode switch, so passing std::nullopt gives the default production
// environment.
LauncherEnvironment with_mode(std::optional<std::string> dev_update_origin) {
    LauncherEnvironment environment;
    environment.dev_update_origin = std::move(dev_update_origin);
    return environment;
}

// In this table, production comes from an unset value, an empty one, or "0" or "false" in any
// letter case once white space is trimmed; every other text here selects development, even "no",
// "off", "00", "0 0" and "False!".
TEST(LauncherEnvironmentRules, TheModeSwitch) {
    const struct {
        std::optional<std::string> value;
        LauncherMode mode;
    } cases[] = {
        {std::nullopt, LauncherMode::Production},
        {"", LauncherMode::Production},
        {"0", LauncherMode::Production},
        {"false", LauncherMode::Production},
        {"  FALSE \t", LauncherMode::Production},
        {"\xc2\xa0" "0\n", LauncherMode::Production},  // a no-break space is Unicode white space
        {"tru\xff", LauncherMode::Production},         // not UTF-8: as if unset
        {"1", LauncherMode::Development},
        {"true", LauncherMode::Development},
        {"no", LauncherMode::Development},
        {"off", LauncherMode::Development},
        {"00", LauncherMode::Development},
        {"0 0", LauncherMode::Development},
        {"False!", LauncherMode::Development},
    };
    for (const auto& c : cases) {
        // The message quotes the value or says unset, because a nullopt row and an empty-string
        // row would otherwise print alike.
        EXPECT_EQ(launcher_mode(with_mode(c.value)), c.mode) << (c.value ? "\"" + *c.value + "\"" : "unset");
    }
}

// Automation needs both development mode and automation set to "1": production with "1" is
// refused, and so is development with "0" or with the variable reset.
TEST(LauncherEnvironmentRules, AutomationOnlyInDevelopment) {
    LauncherEnvironment development = with_mode("1");
    LauncherEnvironment production = with_mode(std::nullopt);
    // Both environments get the same automation value, so the first two expectations differ only
    // in mode.
    for (LauncherEnvironment* environment : {&development, &production}) {
        environment->automation = "1";
    }
    EXPECT_TRUE(automation_allowed(development));
    EXPECT_FALSE(automation_allowed(production));
    development.automation = "0";
    EXPECT_FALSE(automation_allowed(development));
    development.automation.reset();
    EXPECT_FALSE(automation_allowed(development));
}

// Three trailing components (apps/launcher/shell) are taken off, and a trailing slash makes no
// difference: /work/checkout/apps/launcher/shell/ gives /work/checkout, and /apps/launcher/shell
// gives the filesystem root.
TEST(RepositoryRoot, ThreeLevelsAboveTheShellSources) {
    EXPECT_EQ(resolve_repository_root("/work/checkout/apps/launcher/shell").value(), kRepository);
    EXPECT_EQ(resolve_repository_root("/work/checkout/apps/launcher/shell/").value(), kRepository);
    EXPECT_EQ(resolve_repository_root("/apps/launcher/shell").value(), fs::path("/"));
    // None of these has a folder three levels up (for example "/launcher/shell" is only two levels
    // deep, and the relative "launcher/shell/x" leaves nothing), so each is refused with the same
    // fixed message.
    for (const fs::path& short_path : {fs::path("/launcher/shell"), fs::path("launcher/shell/x"), fs::path("/"), fs::path()}) {
        const auto refused = resolve_repository_root(short_path);
        ASSERT_FALSE(refused.ok()) << short_path;
        EXPECT_EQ(refused.error(), "Could not resolve launcher repository root");
    }
    // The build records its own sources, three levels below the checkout that holds this test.
    const auto this_build = resolve_repository_root();
    // With no argument, the source folder recorded by the build is used; finding the shell's
    // CMakeLists.txt under the result ties it to the real checkout.
    ASSERT_TRUE(this_build.ok());
    EXPECT_TRUE(fs::is_regular_file(this_build.value() / "apps" / "launcher" / "shell" / "CMakeLists.txt"));
}

// One row of the runtime-root table, where fails decides whether expected is read as a root path
// or as a diagnostic.
struct PathCase {
    std::string name;
    LauncherEnvironment environment;
    // The runtime root, or the diagnostic of the FILESYSTEM failure.
    std::string expected;
    bool fails = false;
};

// In production the root is a trimmed absolute ZORVEK_HOME, else the first of the application data
// folder, the XDG data folder or home/.local/share, with ZorvekOnline appended; development takes
// the override or the checkout's local/runtime.
TEST(LauncherServiceConfig, RuntimeRootPerMode) {
    auto production = [](std::optional<std::string> home, core::AppDataEnvironment app_data) {
        LauncherEnvironment environment;
        environment.zorvek_home = std::move(home);
        environment.app_data = std::move(app_data);
        return environment;
    };
    // Only the home folder is given, so the development default can be seen to ignore the data
    // folders entirely.
    auto development = [](std::optional<std::string> home) {
        LauncherEnvironment environment = with_mode("true");
        environment.zorvek_home = std::move(home);
        environment.app_data.home = "/home/player";
        return environment;
    };
    // All three data sources are set, so rows that use local show that the application data folder
    // wins over XDG and home.
    const core::AppDataEnvironment local{"/data/local", "/xdg", "/home/player"};
    // A non-UTF-8 override is ignored and falls back like an unset one, while a blank override is
    // reported as "must be absolute" in production but as "cannot be empty" in development.
    const PathCase cases[] = {
        {"production, application data folder", production(std::nullopt, local), "/data/local/ZorvekOnline"},
        {"production, XDG data folder", production(std::nullopt, {std::nullopt, "/xdg", "/home/player"}), "/xdg/ZorvekOnline"},
        {"production, home folder", production(std::nullopt, {std::nullopt, std::nullopt, "/home/player"}),
         "/home/player/.local/share/ZorvekOnline"},
        {"production, no data folder", production(std::nullopt, {}),
         "operating system application data directory is unavailable", true},
        {"production, override trimmed", production("  /srv/zorvek\t", local), "/srv/zorvek"},
        {"production, blank override", production("   ", local), "ZORVEK_HOME environment override must be absolute", true},
        {"production, relative override", production("zorvek", local), "ZORVEK_HOME environment override must be absolute", true},
        {"production, override not UTF-8", production("/srv/\xff", local), "/data/local/ZorvekOnline"},
        {"development, checkout folder", development(std::nullopt), "/work/checkout/local/runtime"},
        {"development, override trimmed", development(" /srv/dev "), "/srv/dev"},
        {"development, blank override", development(" \n"), "ZORVEK_HOME environment override cannot be empty", true},
        {"development, relative override", development("dev/root"), "ZORVEK_HOME environment override must be absolute", true},
    };
    for (const PathCase& c : cases) {
        // Every row builds at kRepository, so the development default works out to
        // /work/checkout/local/runtime.
        const auto config = launcher_service_config(c.environment, test::build_at(kRepository));
        if (c.fails) {
            // Every refused root is a non-retryable Filesystem error tagged with the operation
            // application.runtime_paths, whatever the cause.
            ASSERT_FALSE(config.ok()) << c.name;
            EXPECT_EQ(config.error().kind, core::ErrorKind::Filesystem) << c.name;
            EXPECT_EQ(config.error().diagnostic_message, c.expected) << c.name;
            EXPECT_EQ(config.error().operation, "application.runtime_paths") << c.name;
            EXPECT_FALSE(config.error().retryable) << c.name;
        } else {
            // The streamed diagnostic is evaluated only when the assertion fails, so error() is
            // read only on a failed config.
            ASSERT_TRUE(config.ok()) << c.name << ": " << config.error().diagnostic_message;
            EXPECT_EQ(config->runtime_paths.root, fs::path(c.expected)) << c.name;
            // The database path is derived from the root, for example
            // /srv/dev/launcher/database/launcher.sqlite3 for the trimmed development override.
            EXPECT_EQ(config->runtime_paths.database_path,
                      fs::path(c.expected) / "launcher" / "database" / "launcher.sqlite3")
                << c.name;
        }
    }
}

TEST(LauncherServiceConfig, PublicKeyPerMode) {
    const BuildFacts without_key = test::build_at(kRepository);
    BuildFacts with_key = without_key;
    // The built-in document is compared only as text here; this test does not parse it.
    with_key.built_in_public_key = R"({"kind":"DEVELOPMENT ONLY"})";
    // An absolute runtime override keeps every config successful, so value() is reached and only
    // the key differs between calls.
    auto key_of = [](LauncherEnvironment environment, const BuildFacts& build) {
        environment.zorvek_home = "/srv/zorvek";
        return launcher_service_config(environment, build).value().public_key;
    };
    auto with_variable = [](std::optional<std::string> mode, std::optional<std::string> key) {
        LauncherEnvironment environment = with_mode(std::move(mode));
        environment.public_key = std::move(key);
        return environment;
    };
    // Development: the variable exactly as set, relative and empty included, else the checkout's key.
    EXPECT_EQ(key_of(with_variable("1", std::nullopt), without_key),
              core::PublicKeySource(kRepository / "local" / "update-repository" / "keys" / "dev-public-key.json"));
    // In development the variable wins over a built-in key, and its surrounding spaces are kept:
    // it is not trimmed the way ZORVEK_HOME is.
    EXPECT_EQ(key_of(with_variable("1", " keys/dev.json "), with_key), core::PublicKeySource(fs::path(" keys/dev.json ")));
    // An empty variable becomes an empty path instead of falling back to the checkout's key file.
    EXPECT_EQ(key_of(with_variable("1", ""), without_key), core::PublicKeySource(fs::path()));
    // Production: the built-in document only; neither the variable nor the checkout is ever read.
    EXPECT_EQ(key_of(with_variable(std::nullopt, "/tmp/planted-key.json"), with_key),
              core::PublicKeySource::built_in(R"({"kind":"DEVELOPMENT ONLY"})"));
    // Without a built-in key, production yields missing even when the variable names a file.
    EXPECT_EQ(key_of(with_variable(std::nullopt, "/tmp/planted-key.json"), without_key), core::PublicKeySource::missing());
    // The value "0" is production as well, so the result is the same missing key.
    EXPECT_EQ(key_of(with_variable("0", std::nullopt), without_key), core::PublicKeySource::missing());
}

TEST(LauncherServiceConfig, DefaultsOriginsVersionAndTheRepositoryRootFailure) {
    LauncherEnvironment production;
    production.zorvek_home = "/srv/zorvek";
    // The host list is split on commas and semicolons, trimmed and lowercased, and empty pieces
    // are dropped: "Mirror.Example, cdn.example;;" becomes {mirror.example, cdn.example}.
    production.trusted_update_hosts = "Mirror.Example, cdn.example;;";
    const auto production_config = launcher_service_config(production, test::build_at(kRepository));
    ASSERT_TRUE(production_config.ok());
    EXPECT_EQ(production_config->launcher_version, "0.1.3");
    EXPECT_EQ(production_config->default_settings, core::default_production_settings());
    EXPECT_EQ(production_config->origin_policy, core::production_origin_policy({"mirror.example", "cdn.example"}));
    // The production update host stays in the set alongside the listed mirrors.
    EXPECT_TRUE(production_config->origin_policy.trusted_hosts.contains(std::string(core::kProductionUpdateHost)));

    LauncherEnvironment development = test::development_environment("/srv/dev");
    development.trusted_update_hosts = "mirror.example";
    const auto development_config = launcher_service_config(development, test::build_at(kRepository));
    ASSERT_TRUE(development_config.ok());
    EXPECT_EQ(development_config->default_settings, core::default_development_settings());
    // Development ignores trusted_update_hosts: mirror.example is set, yet the policy equals the
    // plain development policy.
    EXPECT_EQ(development_config->origin_policy, core::development_origin_policy());

    // The repository root is the first step: it fails before a bad runtime root is even looked at.
    LauncherEnvironment both_bad = with_mode("1");
    both_bad.zorvek_home = "relative";
    // A source path one level deep yields no repository root, so the error is Internal from
    // application.repository_root, not the Filesystem error that the relative override would give.
    const auto refused = launcher_service_config(both_bad, BuildFacts{"/shell", std::nullopt});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Internal);
    EXPECT_EQ(refused.error().user_message, "Launcher repository root could not be resolved.");
    EXPECT_EQ(refused.error().diagnostic_message, "Could not resolve launcher repository root");
    EXPECT_EQ(refused.error().operation, "application.repository_root");
    EXPECT_FALSE(refused.error().retryable);
}

// The document of an Ed25519 public key made for this test.
std::string fresh_key_document() {
    // Each call makes a new Ed25519 key pair, and the unique_ptr frees it through EVP_PKEY_free on
    // both return paths.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                             EVP_PKEY_free);
    // An Ed25519 public key is 32 bytes; length goes in as the buffer size and comes back as the
    // bytes written, so any other count is treated as a failure.
    std::array<unsigned char, 32> raw{};
    std::size_t length = raw.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) {
        ADD_FAILURE() << "Ed25519 key generation failed";
        // The failure is recorded without stopping the test, and the caller gets an empty
        // document.
        return {};
    }
    // The raw key is base64-encoded into public_key_base64, next to the algorithm and key_id
    // fields; key_id is read back later in this file.
    return R"({"kind":"DEVELOPMENT ONLY","algorithm":"ed25519","key_id":"release-2025","public_key_base64":")" +
           core::encode_base64(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())) + "\"}";
}

TEST(BuildLauncherContext, TheServiceIsBuiltOverTheChosenRootWithTheChosenKey) {
    const TempFolder folder;
    // Development: the runtime folders and the database appear under the override.
    auto development = build_launcher_context(test::development_environment(folder / "dev"), test::build_at(folder.path()));
    ASSERT_TRUE(development.ok()) << development.error().diagnostic_message;
    // Building the context creates the database file itself, not just the path to it.
    EXPECT_TRUE(fs::is_regular_file(folder / "dev" / "launcher" / "database" / "launcher.sqlite3"));
    // The config only names the checkout's key path; nothing requires that file to exist.
    EXPECT_EQ(development->update_service().config().public_key,
              core::PublicKeySource(folder / "local" / "update-repository" / "keys" / "dev-public-key.json"));

    // Production with a planted key file and no key built in: the engine has no key, and reading it is
    // a signature failure, so no release can pass.
    write_file(folder / "planted.json", fresh_key_document());
    LauncherEnvironment production;
    production.zorvek_home = (folder / "prod").string();
    // The variable points at a readable, valid key file, yet production still does not use it.
    production.public_key = (folder / "planted.json").string();
    {
        // Ended before the next one is built over the same root: one service at a time holds a folder.
        auto keyless = build_launcher_context(production, test::build_at(folder.path()));
        ASSERT_TRUE(keyless.ok()) << keyless.error().diagnostic_message;
        // Reading a missing key source fails with the SignatureValidation kind, not a filesystem
        // error.
        const auto refused = core::read_public_update_key(keyless->update_service().config().public_key);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, core::ErrorKind::SignatureValidation);
    }

    // Production with a key built in: that document, and it makes a verifying key.
    BuildFacts with_key = test::build_at(folder.path());
    with_key.built_in_public_key = fresh_key_document();
    // The same production root is reused, which works only because keyless was destroyed at the
    // end of its block.
    auto keyed = build_launcher_context(production, with_key);
    ASSERT_TRUE(keyed.ok()) << keyed.error().diagnostic_message;
    const auto document = core::read_public_update_key(keyed->update_service().config().public_key);
    ASSERT_TRUE(document.ok()) << document.error().diagnostic_message;
    EXPECT_EQ(document->key_id, "release-2025");
    // The document decodes into a usable Ed25519 key, not just well-formed JSON.
    EXPECT_TRUE(core::public_update_key_from_document(document.value()).ok());

    // A failing step leaves nothing behind: no folder is made for a refused root.
    LauncherEnvironment relative = production;
    relative.zorvek_home = "prod-relative";
    EXPECT_FALSE(build_launcher_context(relative, with_key).ok());
    // A relative root would resolve against the current working directory, so that is where the
    // test checks that nothing was created.
    EXPECT_FALSE(fs::exists("prod-relative"));
}

}  // namespace
}  // namespace zorvek::shell
