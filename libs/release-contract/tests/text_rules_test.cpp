#include <gtest/gtest.h>

#include <string>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/text_rules.hpp"

namespace zorvek::contract {
namespace {

TEST(ContractErrorTest, DebugNamesInCodeOrderAndDisplayText) {
    const char* names[] = {"ConfigInvalid",         "DatabaseOpenFailed",      "DatabaseMigrationFailed",
                           "InvalidManifest",       "InvalidSignature",        "UnsupportedSchema",
                           "PathNotAllowed",        "UpdateServerUnavailable", "DownloadFailed",
                           "HashMismatch",          "InsufficientDiskSpace",   "ApplyFailed",
                           "RollbackFailed",        "GameExecutableMissing",   "GameAlreadyRunning",
                           "GameStartFailed"};
    for (std::uint8_t i = 0; i < 16; ++i) {
        EXPECT_EQ(contract_error_code_name(static_cast<ContractErrorCode>(i)), names[i]) << int(i);
    }
    EXPECT_EQ(format_contract_error({ContractErrorCode::InvalidManifest, "game manifest must contain at least one file"}),
              "InvalidManifest: game manifest must contain at least one file");
}

TEST(RelativePathRule, AcceptsSafeRelativePaths) {
    const std::string accepted[] = {
        "game/bin/game.exe",
        "a",
        "My Game/data files/level 1.pak",  // blanks inside
        "dir.with.dots/..name/name..",     // dots inside names are not segments
        "...",                             // three dots are a name
        "GAME/Bin/\xE6\x97\xA5\xE6\x9C\xAC.dat",  // any script, any case
        "a\xC2\x85" "b",                   // U+0085 inside is neither padding nor a control byte
    };
    for (const auto& path : accepted) {
        EXPECT_TRUE(validate_relative_path(path).ok()) << path;
    }
}

TEST(RelativePathRule, RefusesWithTheFirstFailingStep) {
    const char* padded = "path must not be empty or padded";
    const char* absolute = "absolute paths are not allowed";
    const char* backslash = "backslash path separators are not allowed";
    const char* colon = "drive, device, and URL-like paths are not allowed";
    const char* control = "control characters are not allowed in paths";
    const char* segment = "empty, current, or parent path segments are not allowed";
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"", padded},
        {"a ", padded},
        {" a", padded},
        {"a\t", padded},                      // a tab at the end is padding, not a control byte
        {"\xE3\x80\x80" "a", padded},         // ideographic space
        {"a\xC2\xA0", padded},                // no-break space
        {"a\xE2\x80\xA8", padded},            // line separator
        {"/a", absolute},
        {"/a\\b", absolute},                  // step 2 comes before step 3
        {"a\\b", backslash},
        {"a\\b:c", backslash},                // step 3 before step 4
        {"C:/x", colon},
        {"https://example.com/a", colon},
        {"a:b/../c", colon},                  // step 4 before step 6
        {"a\tb", control},
        {"a\x7f" "b", control},
        {std::string("a\0b", 3), control},    // an embedded NUL counts as a control byte
        {"a\x1f/../b", control},              // step 5 before step 6
        {"bin/", segment},
        {"a//b", segment},
        {"./a", segment},
        {"a/./b", segment},
        {"a/../b", segment},
        {"..", segment},
        {".", segment},
        {"a/..", segment},
    };
    for (const auto& c : cases) {
        const auto result = validate_relative_path(c.path);
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error(), (ContractError{ContractErrorCode::PathNotAllowed, c.message})) << c.path;
    }
    EXPECT_EQ(format_contract_error(validate_relative_path("/a").error()),
              "PathNotAllowed: absolute paths are not allowed");
}

TEST(SecretMaterialRule, SearchesTheWholeTextForTheFiveMarkers) {
    const std::string secret[] = {
        "Password=hunter2",
        "x PASSWORD=1",
        "token=abc",
        "db_secret=1",
        "Private Key follows",
        "-----BEGIN OPENSSH PRIVATE KEY-----",
        "prefix-----begin",
        "a private key",
        std::string("\0token=", 7),
    };
    for (const auto& text : secret) {
        EXPECT_TRUE(contains_secret_material(text)) << text;
    }
    const std::string clean[] = {
        "",
        "password",
        "password = x",       // a blank before the equals sign
        "private_key",        // underscore: only the redaction rule knows this one
        "privatekey",
        "private  key",
        "----begin",          // four hyphens
        "-----END",
        "tok en=",
    };
    for (const auto& text : clean) {
        EXPECT_FALSE(contains_secret_material(text)) << text;
    }
}

}  // namespace
}  // namespace zorvek::contract
