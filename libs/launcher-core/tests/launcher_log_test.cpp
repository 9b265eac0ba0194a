/*
 * Tests the launcher's log: the JSON line that log_event_line builds from a LogEvent, the
 * redacting builders new_log_event and with_*, and append_log_event and read_log_file on
 * launcher.log under a layout rooted in a fresh temporary folder. Appending creates the logs
 * folder when needed and moves a full launcher.log to launcher.log.1 before writing. Reading
 * returns the redacted tail of launcher.log on one line, and a missing log reads as empty text.
 * Each failure is expected as a non-retryable Filesystem error whose operation names the failing
 * step.
 */
#include "zorvek/core/launcher_log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zorvek/contract/value_types.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::core {
namespace {

namespace fs = std::filesystem;
using zorvek::testing::read_file;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// The user message every filesystem failure here must carry; the failing step shows only in the
// diagnostic and operation.
constexpr std::string_view kFilesystem = "Local filesystem operation failed.";

// A fixed timestamp makes log_event_line give the same bytes on every run, so expected file
// contents can be built from it.
LogEvent fixed_event(std::string message) {
    LogEvent event;
    event.timestamp_utc = "2024-05-01T12:00:00Z";
    event.severity = LogSeverity::Info;
    event.operation = "check_for_updates";
    event.message = std::move(message);
    return event;
}

class LauncherLog : public ::testing::Test {
protected:
    // Only the layout is computed; nothing exists on disk yet, so the first append must create the
    // logs folder itself.
    LauncherLog() : paths(runtime_paths_from_root(temp / "root").value()) {}

    fs::path log_path() const { return paths.logs_dir / "launcher.log"; }
    fs::path rotated_path() const { return paths.logs_dir / "launcher.log.1"; }

    // A failed ASSERT_FALSE returns from this helper only, which keeps result.error() from being
    // read on a success. Only the presence of the source message is checked, not its text.
    void expect_error(const CoreResult<void>& result, const std::string& diagnostic, std::string_view operation) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::Filesystem);
        EXPECT_EQ(result.error().user_message, kFilesystem);
        EXPECT_EQ(result.error().diagnostic_message, diagnostic);
        EXPECT_EQ(result.error().operation, operation);
        EXPECT_TRUE(result.error().source_message.has_value());
        EXPECT_FALSE(result.error().retryable);
    }

    TempFolder temp;
    RuntimePaths paths;
};

// The key order is fixed, an absent operation_id, error_code or update_version is written as null
// rather than left out, and the line ends with a line feed.
TEST(LogEventLine, WritesSevenKeysInOrderWithNullForAbsentFields) {
    EXPECT_EQ(log_event_line(fixed_event("hello")),
              "{\"timestamp_utc\":\"2024-05-01T12:00:00Z\",\"severity\":\"info\",\"operation\":\"check_for_updates\","
              "\"operation_id\":null,\"error_code\":null,\"update_version\":null,\"message\":\"hello\"}\n");

    LogEvent event = fixed_event("say \"hi\" \\ caf\xc3\xa9 \x01/");
    event.severity = LogSeverity::Error;
    event.operation_id = "6f1c2a0e-8d4b-4c61-9a51-0f3e2d7c9b10";
    event.error_code = "HASH_MISMATCH";
    event.update_version = "1.2.3";
    EXPECT_EQ(log_event_line(event),
              "{\"timestamp_utc\":\"2024-05-01T12:00:00Z\",\"severity\":\"error\",\"operation\":\"check_for_updates\","
              "\"operation_id\":\"6f1c2a0e-8d4b-4c61-9a51-0f3e2d7c9b10\",\"error_code\":\"HASH_MISMATCH\","
              "\"update_version\":\"1.2.3\",\"message\":\"say \\\"hi\\\" \\\\ caf\xc3\xa9 \\u0001/\"}\n");

    EXPECT_EQ(log_severity_name(LogSeverity::Info), "info");
    EXPECT_EQ(log_severity_name(LogSeverity::Warning), "warning");
    EXPECT_EQ(log_severity_name(LogSeverity::Error), "error");
}

TEST(LogEvent, RedactsEveryTextAndChains) {
    // The builders redact what they are given: runs of spaces, tabs and line feeds become one
    // space and key=value secrets become [REDACTED], while the error code and version pass
    // unchanged.
    const LogEvent event = with_update_version(
        with_error_code(with_operation_id(new_log_event(LogSeverity::Warning, "update.download  token=abc",
                                                        "line one\n  line\ttwo password=hunter2 done"),
                                          "op-1\nsecret"),
                        "HASH_MISMATCH"),
        "1.2.3");
    EXPECT_TRUE(contract::UtcTimestamp::from_str(event.timestamp_utc).ok()) << event.timestamp_utc;
    EXPECT_EQ(event.severity, LogSeverity::Warning);
    EXPECT_EQ(event.operation, "update.download [REDACTED]");
    EXPECT_EQ(event.message, "line one line two [REDACTED] done");
    EXPECT_EQ(event.operation_id, "op-1 [REDACTED]");
    EXPECT_EQ(event.error_code, "HASH_MISMATCH");
    EXPECT_EQ(event.update_version, "1.2.3");

    // Each builder returns a new event, so replacing one field or clearing the version with
    // std::nullopt keeps the other fields.
    const LogEvent replaced = with_update_version(with_operation_id(event, "op-2"), std::nullopt);
    EXPECT_EQ(replaced.operation_id, "op-2");
    EXPECT_FALSE(replaced.update_version.has_value());
    EXPECT_EQ(replaced.error_code, "HASH_MISMATCH");
}

TEST_F(LauncherLog, TheFirstEventCreatesTheFolderAndLinesAreAppended) {
    ASSERT_FALSE(fs::exists(paths.root));
    ASSERT_TRUE(append_log_event(paths, fixed_event("first")).ok());
    ASSERT_TRUE(append_log_event(paths, fixed_event("second")).ok());
    EXPECT_EQ(read_file(log_path()), log_event_line(fixed_event("first")) + log_event_line(fixed_event("second")));
    EXPECT_FALSE(fs::exists(rotated_path()));
}

TEST_F(LauncherLog, RotatesAtExactlyTheLimitBeforeTheNextLine) {
    fs::create_directories(paths.logs_dir);
    // A log of exactly kLogRotateBytes already counts as full: the next append replaces
    // launcher.log.1 with it and starts a fresh launcher.log.
    const std::string full(kLogRotateBytes, 'a');
    write_file(log_path(), full);
    write_file(rotated_path(), "older generation");

    ASSERT_TRUE(append_log_event(paths, fixed_event("after rotation")).ok());
    EXPECT_EQ(read_file(rotated_path()), full);
    EXPECT_EQ(read_file(log_path()), log_event_line(fixed_event("after rotation")));
}

TEST_F(LauncherLog, AppendsBelowTheLimitAndRotatesWithoutAnOlderGeneration) {
    fs::create_directories(paths.logs_dir);
    // One byte under the limit the line is appended even though the file then passes the limit;
    // only the following append rotates.
    const std::string almost(kLogRotateBytes - 1, 'a');
    write_file(log_path(), almost);
    ASSERT_TRUE(append_log_event(paths, fixed_event("one more")).ok());
    EXPECT_EQ(read_file(log_path()), almost + log_event_line(fixed_event("one more")));
    EXPECT_FALSE(fs::exists(rotated_path()));

    // Now over the limit, with no launcher.log.1 yet.
    ASSERT_TRUE(append_log_event(paths, fixed_event("next")).ok());
    EXPECT_EQ(read_file(rotated_path()), almost + log_event_line(fixed_event("one more")));
    EXPECT_EQ(read_file(log_path()), log_event_line(fixed_event("next")));
}

TEST_F(LauncherLog, ReportsEachFailingStep) {
    // Each step gets its own blocker, in the order append_log_event runs: folder creation, the
    // size check, removing launcher.log.1, then opening the log.
    fs::create_directories(paths.launcher_dir);
    write_file(paths.logs_dir, "a file where the logs folder belongs");
    expect_error(append_log_event(paths, fixed_event("x")),
                 "failed to create logs directory " + paths.logs_dir.string(), "logging.create");
    fs::remove(paths.logs_dir);

    fs::create_directories(paths.logs_dir);
    fs::create_symlink(log_path(), log_path());  // a link to itself cannot be inspected
    expect_error(append_log_event(paths, fixed_event("x")), "failed to inspect log file " + log_path().string(),
                 "logging.rotate");
    fs::remove(log_path());

    // A full log forces rotation, but launcher.log.1 is a folder with content that cannot be
    // removed.
    const std::string full(kLogRotateBytes, 'a');
    write_file(log_path(), full);
    fs::create_directories(rotated_path() / "occupied");
    expect_error(append_log_event(paths, fixed_event("x")),
                 "failed to remove rotated log " + rotated_path().string(), "logging.rotate");
    EXPECT_EQ(read_file(log_path()), full) << "nothing is written after a failure";
    fs::remove_all(rotated_path());
    fs::remove(log_path());

    // With no log file no rotation is attempted, so this folder fails only at the open.
    fs::create_directories(log_path() / "occupied");
    expect_error(append_log_event(paths, fixed_event("x")), "failed to open log file " + log_path().string(),
                 "logging.open");
}

TEST_F(LauncherLog, ReadingAMissingLogGivesNoText) {
    EXPECT_EQ(read_log_file(paths).value(), "");
    fs::create_directories(paths.logs_dir);
    write_file(rotated_path(), "only the older generation");
    EXPECT_EQ(read_log_file(paths).value(), "") << "launcher.log.1 is never read";
}

TEST_F(LauncherLog, ReadingWhereTheLogsFolderIsAFileGivesNoText) {
    fs::create_directories(paths.launcher_dir);
    // Unlike appending with the same layout, reading here must succeed with empty text.
    write_file(paths.logs_dir, "a file where the logs folder belongs");
    const auto read = read_log_file(paths);
    ASSERT_TRUE(read.ok()) << read.error().diagnostic_message;
    EXPECT_EQ(read.value(), "");
}

// A link at the log's name is refused; nothing is appended to what it names, and a dangling one creates
// nothing.
TEST_F(LauncherLog, RefusesToAppendThroughALink) {
    fs::create_directories(paths.logs_dir);
    const fs::path other = temp / "other.txt";
    write_file(other, "another program's file\n");
    // A fresh link is made in each pass; it must survive the refused append, and it is removed
    // before the next pass.
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        const fs::path target = dangling ? temp / "nowhere.txt" : other;
        fs::create_symlink(target, log_path());
        expect_error(append_log_event(paths, fixed_event("x")), "failed to open log file " + log_path().string(),
                     "logging.open");
        EXPECT_TRUE(fs::is_symlink(log_path()));
        fs::remove(log_path());
    }
    EXPECT_EQ(read_file(other), "another program's file\n");
    EXPECT_FALSE(fs::exists(temp / "nowhere.txt"));
}

TEST_F(LauncherLog, ReadsTheRedactedLinesJoinedByBlanks) {
    ASSERT_TRUE(append_log_event(paths, fixed_event("first")).ok());
    ASSERT_TRUE(append_log_event(paths, fixed_event("second")).ok());
    // The read text joins lines with one blank and has no trailing line feed, so each expected
    // line drops its own.
    const auto without_line_feed = [](std::string line) {
        line.pop_back();
        return line;
    };
    EXPECT_EQ(read_log_file(paths).value(), without_line_feed(log_event_line(fixed_event("first"))) + " " +
                                                without_line_feed(log_event_line(fixed_event("second"))));
}

TEST_F(LauncherLog, ReadsTheTailAndReplacesACutCharacter) {
    fs::create_directories(paths.logs_dir);
    // With cut = 200000 - kLogTailBytes, the first cut - 1 bytes are 'h', so the two-byte
    // character spans offsets cut - 1 and cut and the tail starts at its orphaned second byte,
    // which must become EF BF BD. The \n and \r\n fold to spaces, token=abc is redacted, and
    // z_count pads the file to exactly 200000 bytes.
    const std::size_t total = 200000;
    const std::size_t cut = total - kLogTailBytes;
    std::string bytes(cut - 1, 'h');
    bytes += "\xc3\xa9";  // a two-byte character whose second byte is the first one kept
    bytes += "tail\nstarts token=abc here\r\n";
    const std::size_t z_count = total - bytes.size() - 3;
    bytes += std::string(z_count, 'z');
    bytes += " \xff\n";  // an invalid byte at the very end
    ASSERT_EQ(bytes.size(), total);
    write_file(log_path(), bytes);

    const std::string tail = read_log_file(paths).value();
    // The final line feed is dropped and the invalid 0xFF byte is replaced too.
    const std::string expected =
        "\xef\xbf\xbdtail starts [REDACTED] here " + std::string(z_count, 'z') + " \xef\xbf\xbd";
    // The short prefix check gives a readable failure before the long full comparison.
    EXPECT_EQ(tail.substr(0, 40), expected.substr(0, 40));
    EXPECT_EQ(tail, expected);
}

TEST_F(LauncherLog, ReportsALogThatCannotBeRead) {
    // A folder at launcher.log is not treated as missing but reported as a read error.
    fs::create_directories(log_path() / "occupied");
    const auto read = read_log_file(paths);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ErrorKind::Filesystem);
    EXPECT_EQ(read.error().user_message, kFilesystem);
    EXPECT_EQ(read.error().diagnostic_message, "failed to read log file " + log_path().string());
    EXPECT_EQ(read.error().operation, "logging.read");
    EXPECT_EQ(read.error().source_message, "Is a directory");
}

}  // namespace
}  // namespace zorvek::core
