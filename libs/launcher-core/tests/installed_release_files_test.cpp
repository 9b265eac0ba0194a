/*
 * Exercises the single-row installed_release table and the installed_files table through
 * get/upsert and replace/list, using raw SQL on the test connection to inspect and spoil stored
 * text. Upserts keep one row, with id 1, holding the last release written. Reads validate every
 * column and report the first bad column as a mapping error. replace_installed_files swaps the
 * whole file list inside one transaction: a failure at begin, delete, insert or commit leaves the
 * earlier rows and no open transaction. Listings come back ordered by the bytes of the path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_test_support.hpp"

namespace zorvek::core {
namespace {

using db_test::digest;
using db_test::exec;
using db_test::expect_database_error;
using db_test::managed_path;
using db_test::query_int;
using db_test::query_texts;
using db_test::timestamp;
using db_test::version;

const std::string kDigestA = std::string(64, 'a');
const std::string kDigestB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Uses a version with prerelease and build parts, a fractional update time and a space in the
// executable path, so each column's text form is exercised.
InstalledRelease sample_release() {
    return InstalledRelease{
        contract::Product::Game,
        version("1.2.3-beta.1+build.7"),
        contract::UpdateChannel::Beta,
        contract::Platform::Windows,
        contract::Architecture::X86_64,
        digest(kDigestA),
        timestamp("2026-03-05T07:08:09Z"),
        timestamp("2026-03-05T07:08:10.5Z"),
        managed_path("bin/Zorvek Game.exe"),
    };
}

using InstalledReleaseTest = db_test::DatabaseTest;

// A missing row reads as an empty optional, not as an error.
TEST_F(InstalledReleaseTest, FreshDatabaseHasNoInstalledRelease) {
    auto release = database().get_installed_release();
    ASSERT_TRUE(release.ok());
    EXPECT_FALSE(release->has_value());
}

// Enums are stored by their identifiers; for example, Product::Game is stored as
// zorvek-online-game.
TEST_F(InstalledReleaseTest, UpsertKeepsOneRowWithTheLastRecord) {
    const InstalledRelease first = sample_release();
    ASSERT_TRUE(database().upsert_installed_release(first).ok());
    EXPECT_EQ(query_texts(connection(), "SELECT product || ' ' || channel || ' ' || platform || ' ' || architecture "
                                        "FROM installed_release"),
              std::vector<std::string>{"zorvek-online-game beta windows x86_64"});

    InstalledRelease second{
        contract::Product::Launcher,
        version("2.0.0"),
        contract::UpdateChannel::Development,
        contract::Platform::Macos,
        contract::Architecture::Aarch64,
        digest(kDigestB),
        timestamp("2026-04-01T00:00:00Z"),
        timestamp("2026-04-01T00:00:01Z"),
        managed_path("game.exe"),
    };
    // A second upsert overwrites every column of the same row, which keeps id 1; the read-back
    // equals the second release, not the first.
    ASSERT_TRUE(database().upsert_installed_release(second).ok());
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM installed_release"), 1);
    EXPECT_EQ(query_int(connection(), "SELECT id FROM installed_release"), 1);
    auto read = database().get_installed_release();
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, second);
}

// A digest upper-cased by raw SQL is still accepted, and it is returned in lower case.
TEST_F(InstalledReleaseTest, StoredDigestInUpperCaseReadsBackInLowerCase) {
    ASSERT_TRUE(database().upsert_installed_release(sample_release()).ok());
    exec(connection(), "UPDATE installed_release SET manifest_sha256 = upper(manifest_sha256)");
    auto read = database().get_installed_release();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ((*read)->manifest_sha256.as_str(), kDigestA);
}

// Where one assignment spoils two columns, the error names the column read first: version before
// channel, and channel before platform. has_source shows that enum checks leave no source message,
// while version, digest, timestamp and path checks do.
TEST_F(InstalledReleaseTest, StoredValuesAreCheckedInColumnOrder) {
    struct Case {
        const char* assignment;
        const char* diagnostic;
        bool has_source;
    };
    const Case cases[] = {
        {"product = 'Zorvek-Online-Game'", "stored product identifier is invalid", false},
        {"channel = 'nightly', platform = 'beos'", "stored update channel is invalid", false},
        {"platform = 'Windows'", "stored platform identifier is invalid", false},
        {"architecture = 'x86-64'", "stored architecture identifier is invalid", false},
        {"version = '1.0', channel = 'nightly'", "stored semantic version is invalid", true},
        {"manifest_sha256 = 'abc'", "stored SHA-256 digest is invalid", true},
        {"installed_at_utc = '2026-03-05 07:08:09+01:00'", "stored UTC timestamp is invalid", true},
        {"updated_at_utc = 'yesterday'", "stored UTC timestamp is invalid", true},
        {"executable_path = '/abs/game.exe'", "stored managed path is invalid", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Each case restarts from a good row, because the upsert rewrites every column the
        // previous edit spoiled.
        ASSERT_TRUE(database().upsert_installed_release(sample_release()).ok());
        exec(connection(), std::string("UPDATE installed_release SET ") + c.assignment);
        auto read = database().get_installed_release();
        ASSERT_FALSE(read.ok());
        expect_database_error(read.error(), c.diagnostic, "database.map");
        EXPECT_EQ(read.error().source_message.has_value(), c.has_source);
    }
}

// A version stored as a blob fails in the row read itself, not in mapping, and it carries SQLite's
// message.
TEST_F(InstalledReleaseTest, ValueOfAnotherStorageClassIsAReadFailure) {
    ASSERT_TRUE(database().upsert_installed_release(sample_release()).ok());
    exec(connection(), "UPDATE installed_release SET version = X'312E302E30'");
    auto read = database().get_installed_release();
    ASSERT_FALSE(read.ok());
    expect_database_error(read.error(), "failed to read installed release", "installed_release.get");
    EXPECT_TRUE(read.error().source_message.has_value());
}

// The trigger aborts any update, so the upsert fails with the trigger's text as its source
// message, and the first version stays stored.
TEST_F(InstalledReleaseTest, FailedWriteKeepsThePreviousRow) {
    ASSERT_TRUE(database().upsert_installed_release(sample_release()).ok());
    exec(connection(),
         "CREATE TRIGGER refuse_release BEFORE UPDATE ON installed_release BEGIN SELECT RAISE(ABORT, 'injected "
         "write failure'); END");
    InstalledRelease other = sample_release();
    other.version = version("9.9.9");
    auto written = database().upsert_installed_release(other);
    ASSERT_FALSE(written.ok());
    expect_database_error(written.error(), "failed to write installed release", "installed_release.upsert");
    EXPECT_EQ(written.error().source_message, "injected write failure");
    EXPECT_EQ((*database().get_installed_release().value()).version.as_str(), "1.2.3-beta.1+build.7");
}

// Builds a file with a fixed digest, install time and version, so rows differ only by path, size,
// executable flag and verified time.
InstalledFile file(const char* path, std::uint64_t size, bool executable = false,
                   std::optional<contract::UtcTimestamp> verified = std::nullopt) {
    return InstalledFile{managed_path(path), size, digest(kDigestB), executable,
                         timestamp("2026-03-05T07:08:09Z"), std::move(verified), version("1.2.3")};
}

using InstalledFilesTest = db_test::DatabaseTest;

// Paths whose byte order differs from their case-blind order, with the largest size the column holds,
// both executable flags and one verified time.
std::vector<InstalledFile> files_of_mixed_case() {
    return {
        file("b.dat", 0),
        file("B.dat", 9223372036854775807ull, true, timestamp("2026-03-06T01:02:03.25Z")),
        file("a/x.pak", 42),
        file("A.exe", 7, true),
    };
}

// Reads paths straight from the table, ordered by SQLite's default binary collation, to show what
// a replace left behind.
std::vector<std::string> stored_paths(sqlite3* connection) {
    return query_texts(connection, "SELECT path FROM installed_files ORDER BY path");
}

TEST_F(InstalledFilesTest, ReplaceThenListRoundTripsInPathByteOrder) {
    const std::vector<InstalledFile> files = files_of_mixed_case();
    ASSERT_TRUE(database().replace_installed_files(files).ok());
    auto listed = database().list_installed_files();
    ASSERT_TRUE(listed.ok()) << listed.error().diagnostic_message;
    ASSERT_EQ(listed->size(), 4u);
    // Byte order puts upper case before lower case, giving A.exe, B.dat, a/x.pak, b.dat, which is
    // the input order 3, 1, 2, 0.
    EXPECT_EQ((*listed)[0], files[3]);
    EXPECT_EQ((*listed)[1], files[1]);
    EXPECT_EQ((*listed)[2], files[2]);
    EXPECT_EQ((*listed)[3], files[0]);
    // The executable flag is stored as 1 or 0, and an unset verified time is stored as NULL.
    EXPECT_EQ(query_texts(connection(), "SELECT ifnull(verified_at_utc, 'NULL') || ' ' || executable FROM "
                                        "installed_files ORDER BY path"),
              (std::vector<std::string>{"NULL 1", "2026-03-06T01:02:03.25Z 1", "NULL 0", "NULL 0"}));

    // A second replace drops what the first wrote; an empty one leaves the table empty.
    ASSERT_TRUE(database().replace_installed_files(std::vector<InstalledFile>{file("c", 1)}).ok());
    EXPECT_EQ(stored_paths(connection()), std::vector<std::string>{"c"});
    ASSERT_TRUE(database().replace_installed_files({}).ok());
    auto empty = database().list_installed_files();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST_F(InstalledFilesTest, SizesAreListedInThePathOrderOfTheWholeRows) {
    const std::vector<InstalledFile> files = files_of_mixed_case();
    ASSERT_TRUE(database().replace_installed_files(files).ok());
    const auto whole = database().list_installed_files();
    // Sizes come in the same path order as the whole rows, so the largest storable size sits at
    // index 1 (B.dat).
    const auto sizes = database().list_installed_file_sizes();
    ASSERT_TRUE(whole.ok());
    ASSERT_TRUE(sizes.ok()) << sizes.error().diagnostic_message;
    ASSERT_EQ(sizes->size(), whole->size());
    for (std::size_t i = 0; i < whole->size(); ++i) {
        EXPECT_EQ((*sizes)[i], (InstalledFileSize{(*whole)[i].path, (*whole)[i].size_bytes})) << i;
    }
    EXPECT_EQ((*sizes)[1].size_bytes, 9223372036854775807ull);

    ASSERT_TRUE(database().replace_installed_files({}).ok());
    const auto none = database().list_installed_file_sizes();
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

// Four ways to fail partway through a replace. A duplicate path and a trigger on the third insert
// fail in SQLite, an oversize third size fails in conversion, and a trigger on delete fails the
// clear. Each case must leave old/1 and old/2 and no open transaction.
TEST_F(InstalledFilesTest, FailedReplaceLeavesTheRowsOfBefore) {
    struct Case {
        const char* name;
        std::vector<InstalledFile> files;
        const char* trigger;
        const char* diagnostic;
        const char* operation;
    };
    const Case cases[] = {
        {"duplicate path", {file("x", 1), file("y", 2), file("x", 3)}, nullptr, "failed to insert installed file",
         "installed_files.replace_all"},
        {"oversized third size", {file("x", 1), file("y", 2), file("z", 9223372036854775808ull)}, nullptr,
         "numeric value is too large for SQLite", "database.convert"},
        {"trigger on third insert",
         {file("x", 1), file("y", 2), file("z", 3)},
         "CREATE TRIGGER refuse_z BEFORE INSERT ON installed_files WHEN NEW.path = 'z' "
         "BEGIN SELECT RAISE(ABORT, 'injected insert failure'); END",
         "failed to insert installed file", "installed_files.replace_all"},
        {"trigger on clear", {file("x", 1)},
         "CREATE TRIGGER refuse_delete BEFORE DELETE ON installed_files "
         "BEGIN SELECT RAISE(ABORT, 'injected delete failure'); END",
         "failed to clear installed files", "installed_files.replace_all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Triggers from earlier cases are dropped so that each case meets only its own.
        exec(connection(), "DROP TRIGGER IF EXISTS refuse_z; DROP TRIGGER IF EXISTS refuse_delete");
        ASSERT_TRUE(database().replace_installed_files(std::vector<InstalledFile>{file("old/1", 1), file("old/2", 2)})
                        .ok());
        if (c.trigger != nullptr) {
            exec(connection(), c.trigger);
        }
        auto replaced = database().replace_installed_files(c.files);
        ASSERT_FALSE(replaced.ok());
        expect_database_error(replaced.error(), c.diagnostic, c.operation);
        EXPECT_FALSE(in_transaction(connection()));
        EXPECT_EQ(stored_paths(connection()), (std::vector<std::string>{"old/1", "old/2"}));
    }
}

// With a transaction already open on the connection, the replace cannot begin its own and fails at
// that step.
TEST_F(InstalledFilesTest, ReplaceInsideAnOpenTransactionCannotBegin) {
    exec(connection(), "BEGIN");
    auto replaced = database().replace_installed_files(std::vector<InstalledFile>{file("x", 1)});
    ASSERT_FALSE(replaced.ok());
    expect_database_error(replaced.error(), "failed to begin installed files transaction",
                          "installed_files.replace_all");
    exec(connection(), "ROLLBACK");
}

TEST_F(InstalledFilesTest, FailedCommitIsRolledBack) {
    ASSERT_TRUE(database().replace_installed_files(std::vector<InstalledFile>{file("old", 1)}).ok());
    // A reader of another connection keeps its shared lock, so the commit cannot get the file.
    auto reader = db_test::raw_connection(database_path());
    exec(reader.get(), "BEGIN; SELECT COUNT(*) FROM installed_files;");
    auto replaced = database().replace_installed_files(std::vector<InstalledFile>{file("new", 2)});
    ASSERT_FALSE(replaced.ok());
    expect_database_error(replaced.error(), "failed to commit installed files", "installed_files.replace_all");
    EXPECT_EQ(replaced.error().source_message, "database is locked");
    // The failed commit was rolled back, so the connection has no open transaction; once the
    // reader finishes, the table still holds only the old row.
    EXPECT_FALSE(in_transaction(connection()));
    exec(reader.get(), "COMMIT");
    EXPECT_EQ(stored_paths(connection()), std::vector<std::string>{"old"});
}

// Every edit below spoils one stored column of row `b`; `read` lists the rows and must refuse it.
template <class Read>
void expect_spoiled_rows_refused(sqlite3* connection, const LauncherDatabase& database, Read read) {
    // Rows a and b are written first, and only b is spoiled. A size given as text, a digest given
    // as a blob and a path holding invalid bytes fail the row read itself rather than mapping.
    ASSERT_TRUE(database.replace_installed_files(std::vector<InstalledFile>{file("a", 1), file("b", 2)}).ok());
    db_test::expect_edits_refused(
        connection, "installed_files", "path = 'b'",
        {
            {"path = 'a/../b'", "stored managed path is invalid", "database.map"},
            {"size_bytes = -1", "stored numeric value cannot be negative", "database.convert"},
            {"sha256 = substr(sha256, 2)", "stored SHA-256 digest is invalid", "database.map"},
            {"installed_at_utc = '2026-13-01T00:00:00Z'", "stored UTC timestamp is invalid", "database.map"},
            {"verified_at_utc = 'soon'", "stored UTC timestamp is invalid", "database.map"},
            {"release_version = 'v1'", "stored semantic version is invalid", "database.map"},
            {"size_bytes = 'many'", "failed to map installed file row", "installed_files.list"},
            {"sha256 = X'00'", "failed to map installed file row", "installed_files.list"},
            {"path = CAST(X'61FF' AS TEXT)", "failed to map installed file row", "installed_files.list"},
        },
        read);
}

TEST_F(InstalledFilesTest, StoredRowsAreCheckedWhenListed) {
    expect_spoiled_rows_refused(connection(), database(), [&] { return database().list_installed_files(); });
}

// Listing only the sizes still reads and checks every column of every row, with the same errors.
TEST_F(InstalledFilesTest, StoredRowsAreCheckedWhenTheirSizesAreListed) {
    expect_spoiled_rows_refused(connection(), database(), [&] { return database().list_installed_file_sizes(); });
}

// These are forms the reader accepts but normalizes: an executable value of 2 reads as true, an
// upper-case digest becomes lower case, and a +00:00 timestamp with .500 becomes .5 with Z.
TEST_F(InstalledFilesTest, StoredFormsReadBackInTheirValueForms) {
    ASSERT_TRUE(database().replace_installed_files(std::vector<InstalledFile>{file("a", 1)}).ok());
    exec(connection(), "UPDATE installed_files SET executable = 2, sha256 = upper(sha256), "
                       "installed_at_utc = '2026-03-05T07:08:09.500+00:00'");
    auto listed = database().list_installed_files();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE((*listed)[0].executable);
    EXPECT_EQ((*listed)[0].sha256.as_str(), kDigestB);
    EXPECT_EQ((*listed)[0].installed_at_utc.as_str(), "2026-03-05T07:08:09.5Z");
}

}  // namespace
}  // namespace zorvek::core
