#include <gtest/gtest.h>

#include <functional>

#include "manifest_fixture.hpp"
#include "zorvek/contract/manifest_rules.hpp"

namespace zorvek::contract {
namespace {

using test::kCompactManifest;
using test::manifest_of;

ManagedPath path(const char* text) { return ManagedPath::from_string(text).value(); }

struct RuleCase {
    const char* what;
    std::function<void(GameManifest&)> change;
    ContractErrorCode code;
    const char* message;
};

TEST(ManifestRules, ASoundManifestPasses) {
    EXPECT_TRUE(validate_game_manifest(manifest_of(kCompactManifest)).ok());
}

TEST(ManifestRules, ReportTheFirstFailingStepWithItsCodeAndText) {
    using Code = ContractErrorCode;
    const RuleCase cases[] = {
        {"version before files", [](GameManifest& m) { m.payload.manifest_version = 2; m.payload.files.clear(); },
         Code::UnsupportedSchema, "manifest_version is not supported"},
        {"launcher product", [](GameManifest& m) { m.payload.product = Product::Launcher; }, Code::InvalidManifest,
         "game manifest product must be zorvek-online-game"},
        {"relative base", [](GameManifest& m) { m.payload.base_url = "files/"; }, Code::InvalidManifest,
         "base_url must be an absolute URL"},
        {"ftp base", [](GameManifest& m) { m.payload.base_url = "ftp://127.0.0.1/"; }, Code::InvalidManifest,
         "base_url must use http or https"},
        {"no files", [](GameManifest& m) { m.payload.files.clear(); }, Code::InvalidManifest,
         "game manifest must contain at least one file"},
        {"file above 1 TiB",
         [](GameManifest& m) {
             m.payload.files[1].size_bytes = kMaxManagedFileSize + 1;
             m.payload.total_size_bytes = 1024 + kMaxManagedFileSize + 1;
         },
         Code::InvalidManifest, "managed file size is above the Phase 1 safety limit"},
        {"empty relative_url", [](GameManifest& m) { m.payload.files[1].relative_url = ""; }, Code::PathNotAllowed,
         "path must not be empty or padded"},
        {"absolute relative_url",
         [](GameManifest& m) { m.payload.files[1].relative_url = "http://127.0.0.1:7878/a.pak"; },
         Code::PathNotAllowed, "drive, device, and URL-like paths are not allowed"},
        {"duplicate path, bad url second: url first",
         [](GameManifest& m) {
             m.payload.files[1].path = m.payload.files[0].path;
             m.payload.files[1].relative_url = "a//b";
         },
         Code::PathNotAllowed, "empty, current, or parent path segments are not allowed"},
        {"duplicate path", [](GameManifest& m) { m.payload.files[1].path = m.payload.files[0].path; },
         Code::InvalidManifest, "game manifest contains duplicate file paths"},
        {"total one more", [](GameManifest& m) { m.payload.total_size_bytes += 1; }, Code::InvalidManifest,
         "total_size_bytes does not match the sum of manifest files"},
        {"executable differs in case", [](GameManifest& m) { m.payload.executable_path = path("bin/Game.exe"); },
         Code::GameExecutableMissing, "executable_path is not present in manifest files"},
        {"total before executable",
         [](GameManifest& m) {
             m.payload.executable_path = path("bin/other.exe");
             m.payload.total_size_bytes = 1;
         },
         Code::InvalidManifest, "total_size_bytes does not match the sum of manifest files"},
        {"algorithm case", [](GameManifest& m) { m.signature.algorithm = "Ed25519"; }, Code::InvalidSignature,
         "manifest signature algorithm must be ed25519"},
        {"signature of 15 bytes", [](GameManifest& m) { m.signature.signature = "c2lnbmF0dXJlLXR"; },
         Code::InvalidSignature, "manifest signature must be present and unpadded"},
        {"signature with line end", [](GameManifest& m) { m.signature.signature += "\n"; }, Code::InvalidSignature,
         "manifest signature must be present and unpadded"},
        {"signature with no-break space",
         [](GameManifest& m) { m.signature.signature = "\xc2\xa0" + m.signature.signature; }, Code::InvalidSignature,
         "manifest signature must be present and unpadded"},
        {"secret in key id", [](GameManifest& m) { m.signature.key_id = "dev SECRET=1"; }, Code::InvalidSignature,
         "signature metadata must not contain private key material"},
        {"pem in signature",
         [](GameManifest& m) { m.signature.signature = "-----BEGIN PRIVATE KEY-----"; }, Code::InvalidSignature,
         "signature metadata must not contain private key material"},
        {"body before signature",
         [](GameManifest& m) {
             m.payload.files.clear();
             m.signature.algorithm = "rsa";
         },
         Code::InvalidManifest, "game manifest must contain at least one file"},
    };
    for (const auto& c : cases) {
        GameManifest manifest = manifest_of(kCompactManifest);
        c.change(manifest);
        const auto result = validate_game_manifest(manifest);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), (ContractError{c.code, c.message})) << c.what;
    }
}

// A file's location is judged as the server reads it too, percent-decoded: an escaped traversal, separator,
// colon or control byte is refused like the plain one, while ordinary escapes pass.
TEST(ManifestRules, EscapedLocationsAreJudgedDecoded) {
    struct Case {
        const char* relative_url;
        const char* message;  // nullptr: passes
    };
    const Case cases[] = {
        {"%2e%2e/x", "empty, current, or parent path segments are not allowed"},
        {"%2E%2e/x", "empty, current, or parent path segments are not allowed"},
        {"a%2f..%2f..%2fx", "empty, current, or parent path segments are not allowed"},
        {"files/%2e/a.pak", "empty, current, or parent path segments are not allowed"},
        {"%2fetc/passwd", "absolute paths are not allowed"},
        {"a%5c..%5cb", "backslash path separators are not allowed"},
        {"c%3a/x", "drive, device, and URL-like paths are not allowed"},
        {"a%00b", "control characters are not allowed in paths"},
        {"a%20", "path must not be empty or padded"},
        {"data/a%20b.pak", nullptr},
        {"data/%C3%A9t%C3%A9.pak", nullptr},
        {"data/100%.pak", nullptr},
        {"data/%2e%2e.pak", nullptr},    // decoded the name "...pak", not a parent segment
        {"data/%252e%252e/x", nullptr},  // decoded once: "%2e%2e" is a name
    };
    for (const auto& c : cases) {
        GameManifest manifest = manifest_of(kCompactManifest);
        manifest.payload.files[1].relative_url = c.relative_url;
        const auto result = validate_game_manifest(manifest);
        if (c.message == nullptr) {
            EXPECT_TRUE(result.ok()) << c.relative_url << ": " << result.error().message;
        } else {
            ASSERT_FALSE(result.ok()) << c.relative_url;
            EXPECT_EQ(result.error(), (ContractError{ContractErrorCode::PathNotAllowed, c.message})) << c.relative_url;
        }
    }
}

TEST(ManifestRules, SizesAtTheLimitAndPathsDifferingInCasePass) {
    GameManifest manifest = manifest_of(kCompactManifest);
    manifest.payload.files[1].size_bytes = kMaxManagedFileSize;
    manifest.payload.total_size_bytes = 1024 + kMaxManagedFileSize;
    EXPECT_TRUE(validate_game_manifest(manifest).ok());

    // Paths that differ only in case are different files.
    GameManifest cased = manifest_of(kCompactManifest);
    cased.payload.files[1].path = path("BIN/game.exe");
    EXPECT_TRUE(validate_game_manifest(cased).ok());
    // An absent key id is not looked at.
    cased.signature.key_id.reset();
    EXPECT_TRUE(validate_manifest_signature(cased.signature).ok());
}

}  // namespace
}  // namespace zorvek::contract
