/*
 * Tests check_manifest_compatibility, which accepts a manifest only when its platform,
 * architecture and channel match the launcher and when its base URL and every file URL stay on the
 * update origin stored in the settings. The fixture creates an update service and stores an origin
 * with stray spaces and slashes. A table of cases starts from a valid two-file manifest, changes
 * one field and expects either success or an exact error kind, user message, diagnostic and
 * operation. A second test uses 20000 files to pin which refusal is reported when several files
 * are refused.
 */
#include "zorvek/update/manifest_compatibility.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game_folder_fixture.hpp"

namespace zorvek::update {
namespace {

using namespace test;

// Each test gets a fresh game folder from GameFolderTest and a service created over it with a key
// file in the temp folder and launcher version "0.1.3".
class ManifestCompatibilityTest : public GameFolderTest {
public:
    void SetUp() override {
        GameFolderTest::SetUp();
        auto service = UpdateService::create(new_update_service_config(paths(), temp_ / "key.json", "0.1.3"));
        ASSERT_TRUE(service.ok());
        // UpdateService is obtained only from create's result, so the fixture keeps it in an
        // optional that is filled here.
        service_.emplace(std::move(service).value());
        // The stored origin, as a user may type it.
        auto settings = core::default_development_settings();
        settings.update_base_url = " http://127.0.0.1:7878// ";
        ASSERT_TRUE(core::save_settings_to_database(service_->settings_store(), settings).ok());
    }
    std::optional<UpdateService> service_;
};

// change edits the manifest for one case; when error_code is nullptr the case must pass and the
// other three strings are not read.
struct CompatibilityCase {
    const char* name;
    std::function<void(contract::GameManifest&)> change;
    const char* error_code;  // nullptr: compatible
    const char* user_message;
    const char* diagnostic;
    const char* operation;
};

TEST_F(ManifestCompatibilityTest, TargetChannelAndEveryURLMustFitThisLauncher) {
    const CompatibilityCase cases[] = {
        {"the sample as published", [](auto&) {}, nullptr, nullptr, nullptr, nullptr},
        {"base_url with a path and the default-port spelling",
         [](auto& m) { m.payload.base_url = "http://127.0.0.1:7878/some/path/?q#f"; }, nullptr, nullptr, nullptr,
         nullptr},
        {"a file named by a full URL on the origin",
         [](auto& m) { m.payload.files[0].relative_url = "http://127.0.0.1:7878/elsewhere/game"; }, nullptr, nullptr,
         nullptr, nullptr},
        {"another platform", [](auto& m) { m.payload.platform = contract::Platform::Windows; }, "MANIFEST_VALIDATION",
         "Game update is not compatible with this platform.", "manifest platform does not match launcher platform",
         "manifest.platform"},
        {"another architecture", [](auto& m) { m.payload.architecture = contract::Architecture::Aarch64; },
         "MANIFEST_VALIDATION", "Game update is not compatible with this architecture.",
         "manifest architecture does not match launcher architecture", "manifest.architecture"},
        {"another channel than the setting", [](auto& m) { m.payload.channel = contract::UpdateChannel::Beta; },
         "MANIFEST_VALIDATION", "Game update channel is not compatible with launcher settings.",
         "manifest channel does not match configured update channel", "manifest.channel"},
        {"base_url that does not parse", [](auto& m) { m.payload.base_url = "http://[::1"; }, "MANIFEST_VALIDATION",
         "Manifest base URL is invalid.", "manifest base_url could not be parsed", "manifest.base_url"},
        {"base_url on another port", [](auto& m) { m.payload.base_url = "http://127.0.0.1:7879/"; },
         "MANIFEST_VALIDATION", "Update URL is not allowed.", "artifact URL changes the configured update origin",
         "http.origin"},
        {"base_url on another loopback name", [](auto& m) { m.payload.base_url = "http://localhost:7878/"; },
         "MANIFEST_VALIDATION", "Update URL is not allowed.", "artifact URL changes the configured update origin",
         "http.origin"},
        {"base_url over https", [](auto& m) { m.payload.base_url = "https://127.0.0.1:7878/"; },
         "MANIFEST_VALIDATION", "Update URL is not allowed.", "artifact URL changes the configured update origin",
         "http.origin"},
        {"base_url with credentials", [](auto& m) { m.payload.base_url = "http://user@127.0.0.1:7878/"; },
         "CONFIGURATION", "Configuration is invalid.", "update_base_url must not include credentials", "http.origin"},
        {"the last file on another port",
         [](auto& m) { m.payload.files.back().relative_url = "http://127.0.0.1:1/data/a.pak"; }, "MANIFEST_VALIDATION",
         "Update URL is not allowed.", "artifact URL changes the configured update origin", "http.origin"},
        {"a file URL that starts with /", [](auto& m) { m.payload.files[1].relative_url = "/game/files/a"; },
         "MANIFEST_VALIDATION", "Update URL is invalid.", "relative artifact URL must not start with /", "http.url"},
        {"a file URL starting with two slashes (another host)",
         [](auto& m) { m.payload.files[1].relative_url = "//example.com/a"; }, "MANIFEST_VALIDATION",
         "Update URL is invalid.", "relative artifact URL must not start with /", "http.url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manifest is rebuilt for each case with two files, so files[0], files[1] and back()
        // always exist for the edits.
        contract::GameManifest manifest =
            manifest_of("1.0.0", {manifest_file("bin/game", "game"), manifest_file("data/a.pak", "a")});
        c.change(manifest);
        const auto checked = check_manifest_compatibility(*service_, manifest);
        if (c.error_code == nullptr) {
            // The diagnostic is streamed only when the expectation fails, which is the only time
            // error() has something to return.
            EXPECT_TRUE(checked.ok()) << checked.error().diagnostic_message;
            continue;
        }
        // ASSERT stops the case here, so error() is never read from a successful result.
        ASSERT_FALSE(checked.ok());
        // error_kind_code turns the kind into the code string used in the table, such as
        // "MANIFEST_VALIDATION".
        EXPECT_EQ(core::error_kind_code(checked.error().kind), c.error_code);
        EXPECT_EQ(checked.error().user_message, c.user_message);
        EXPECT_EQ(checked.error().diagnostic_message, c.diagnostic);
        EXPECT_EQ(checked.error().operation, c.operation);
        // Every refusal in this table is marked as not retryable, because retrying the same
        // manifest cannot change the outcome.
        EXPECT_FALSE(checked.error().retryable);
    }
}

// A manifest large enough to be judged on several threads reports the first refused file in list order,
// whichever thread meets a refusal first, and a refusal anywhere in it is found.
TEST_F(ManifestCompatibilityTest, AmongManyFilesTheFirstRefusedOneInListOrderGivesTheError) {
    // The file count must be large enough for the check to be split, which is what makes list
    // order versus thread order something that can be tested.
    constexpr std::size_t kFiles = 20000;
    const char* const kSlash = "relative artifact URL must not start with /";
    const char* const kOrigin = "artifact URL changes the configured update origin";
    struct Refusal {
        std::size_t index;
        const char* relative_url;
    };
    struct Case {
        const char* name;
        std::vector<Refusal> refusals;
        const char* diagnostic;  // nullptr: compatible
    };
    // The case at 9000 decides even when 19000 holds a different refusal, and an origin refusal at
    // 15000 beats the slash refusals that follow it at 15001, 15002 and 19999.
    const Case cases[] = {
        {"no refused file", {}, nullptr},
        {"only the last file", {{kFiles - 1, "http://127.0.0.1:1/x"}}, kOrigin},
        {"only the first file", {{0, "/x"}}, kSlash},
        {"a leading slash before another origin", {{9000, "/x"}, {19000, "http://127.0.0.1:1/x"}}, kSlash},
        {"another origin before a leading slash", {{9000, "http://127.0.0.1:1/x"}, {19000, "/x"}}, kOrigin},
        {"another origin just before a run of slashes",
         {{15000, "http://127.0.0.1:1/x"}, {15001, "/x"}, {15002, "/y"}, {19999, "/z"}}, kOrigin},
    };
    std::vector<contract::ManifestFile> files;
    files.reserve(kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) {
        // Names run from "data/f0" to "data/f19999", so no two files share a path.
        files.push_back(manifest_file("data/f" + std::to_string(i), "x"));
    }
    const contract::GameManifest sound = manifest_of("1.0.0", files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a copy, so the refusals written by one case never reach the next.
        contract::GameManifest manifest = sound;
        for (const Refusal& refusal : c.refusals) {
            manifest.payload.files[refusal.index].relative_url = refusal.relative_url;
        }
        const auto checked = check_manifest_compatibility(*service_, manifest);
        if (c.diagnostic == nullptr) {
            EXPECT_TRUE(checked.ok()) << checked.error().diagnostic_message;
            continue;
        }
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().diagnostic_message, c.diagnostic);
    }
}

}  // namespace
}  // namespace zorvek::update
