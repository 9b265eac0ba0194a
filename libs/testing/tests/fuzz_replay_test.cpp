// The replay main of the fuzz harnesses, run as a real child process around a probe harness over real
// files and folders.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zorvek/testing/child_process.hpp"
#include "zorvek/testing/temp_folder.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEK_REPLAY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEK_REPLAY_TEST_ASAN 1
#endif
#endif

namespace zorvek::testing {
namespace {

namespace fs = std::filesystem;

// Every case gets the same scratch tree: files named by their path relative to the folder, holding the
// text the probe echoes.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"tree/c", ""},           {"tree/a", "first"},      {"tree/b/2", "third"},       {"tree/b/1/x", "second"},
    {"single", "alone"},      {"with-abort/0", "before"}, {"with-abort/1", "abort"}, {"with-abort/2", "after"},
};

TEST(FuzzReplayMain, RunsEveryInputInOrderAndFailsOnWhatIsMissingOrCrashes) {
    const TempFolder folder;
    for (const auto& [name, text] : kFiles) {
        fs::create_directories((folder / name).parent_path());
        write_file(folder / name, text);
    }
    fs::create_directories(folder / "empty");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit_code;
        std::string out;      // what the probe ran, in order
        std::string err_end;  // how the replay's own report ends, when it ends with one
    };
    const Case cases[] = {
        {"a folder (nested, in name order, the empty file too) then a file",
         {"tree", "single"}, 0, "first\nsecond\nthird\n\nalone\n", "replay: 5 inputs ran\n"},
        {"a harness that aborts ends the replay at that input, the input named last",
         {"with-abort"}, 128 + SIGABRT, "before\n", (folder / "with-abort/1").string() + "\n"},
        {"a missing path is refused before anything runs",
         {"tree", "missing"}, 1, "", "replay: " + (folder / "missing").string() + ": No such file or directory\n"},
        {"a folder without files is refused", {"empty"}, 1, "",
         "replay: " + (folder / "empty").string() + ": no input files\n"},
        {"no path at all is a usage error", {}, 2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> command = {ZORVEK_FUZZ_REPLAY_PROBE};
        for (const std::string& arg : c.args) {
            command.push_back((folder / arg).string());
        }
        const ProcessResult result = run_process(command);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(result.err.ends_with(c.err_end)) << result.err;
    }
}

// libFuzzer hands each input over in a buffer of exactly its size; so does the replay, so that a harness
// reading past the input is caught by AddressSanitizer there too.
TEST(FuzzReplayMain, AReadPastTheInputIsCaught) {
#ifndef ZORVEK_REPLAY_TEST_ASAN
    GTEST_SKIP() << "built without AddressSanitizer";
#else
    const TempFolder folder;
    write_file(folder / "overread", "overread");
    const ProcessResult result = run_process({ZORVEK_FUZZ_REPLAY_PROBE, (folder / "overread").string()});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("heap-buffer-overflow"), std::string::npos) << result.err;
#endif
}

}  // namespace
}  // namespace zorvek::testing
