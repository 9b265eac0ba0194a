/*
 * Tests the opening of the launcher's SQLite database. The plain open_database creates or migrates
 * the schema, records one migration row and sets up the connection. It reports integrity,
 * migration or open failures without touching the file. open_database_with_recovery also creates
 * missing folders. When a file fails its integrity or migration check, it copies the file byte for
 * byte to a timestamped backup beside it and starts a fresh database. It does not recover from
 * locks, views or link problems. The later tests cover binding of statement parameters and the
 * parsing and integer conversion of stored values. Each test works in its own TempFolder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "database_test_support.hpp"
#include "zorvek/core/database.hpp"

namespace zorvek::core {
namespace {

using db_test::exec;
using db_test::folder_entries;
using db_test::query_int;
using db_test::query_texts;
using db_test::raw_connection;
using zorvek::testing::read_file;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// Columns as "name type notnull default pk", the form PRAGMA table_info reports them in.
std::vector<std::string> table_columns(sqlite3* connection, const std::string& table) {
    // The default value prints as '-' when it is NULL. "notnull" is quoted because NOTNULL is an
    // SQL keyword. Rows are sorted by cid, so a column added or moved in the schema changes the
    // expected list. For example, "version INTEGER 0 - 1" means nullable, no default, and first
    // primary-key column.
    return query_texts(connection,
                       "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || ' ' || "
                       "pk FROM pragma_table_info('" + table + "') ORDER BY cid");
}

TEST(DatabaseOpen, FreshFileGetsTheWholeSchemaAndOneMigrationRow) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    // The timestamp is taken before the open, so the migration's applied_at_utc must not sort
    // earlier than it.
    const std::string before = contract::now_utc_rfc3339();
    auto opened = open_database(path);
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
    sqlite3* db = opened->get();

    EXPECT_EQ(query_texts(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"installed_files", "installed_release", "launcher_settings", "repair_history",
                                        "schema_migrations", "update_history"}));
    // Indexes that SQLite creates on its own for TEXT primary keys have NULL sql. The filter drops
    // them, so only the three declared indexes are compared.
    EXPECT_EQ(query_texts(db, "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                              "ORDER BY name"),
              (std::vector<std::string>{"idx_installed_files_release_version installed_files",
                                        "idx_repair_history_started_at_utc repair_history",
                                        "idx_update_history_started_at_utc update_history"}));
    EXPECT_EQ(query_texts(db, "SELECT group_concat(name) FROM pragma_index_info('idx_installed_files_release_version')"),
              std::vector<std::string>{"release_version"});
    EXPECT_EQ(query_texts(db, "SELECT group_concat(name) FROM pragma_index_info('idx_update_history_started_at_utc')"),
              std::vector<std::string>{"started_at_utc"});
    EXPECT_EQ(query_texts(db, "SELECT group_concat(name) FROM pragma_index_info('idx_repair_history_started_at_utc')"),
              std::vector<std::string>{"started_at_utc"});

    // An INTEGER PRIMARY KEY column reports notnull 0 because it is the rowid, not because the
    // schema allows NULL.
    EXPECT_EQ(table_columns(db, "schema_migrations"),
              (std::vector<std::string>{"version INTEGER 0 - 1", "name TEXT 1 - 0", "applied_at_utc TEXT 1 - 0"}));
    EXPECT_EQ(table_columns(db, "launcher_settings"),
              (std::vector<std::string>{"key TEXT 0 - 1", "value_json TEXT 1 - 0", "updated_at_utc TEXT 1 - 0"}));
    EXPECT_EQ(table_columns(db, "installed_release"),
              (std::vector<std::string>{"id INTEGER 0 - 1", "product TEXT 1 - 0", "version TEXT 1 - 0",
                                        "channel TEXT 1 - 0", "platform TEXT 1 - 0", "architecture TEXT 1 - 0",
                                        "manifest_sha256 TEXT 1 - 0", "installed_at_utc TEXT 1 - 0",
                                        "updated_at_utc TEXT 1 - 0", "executable_path TEXT 1 - 0"}));
    EXPECT_EQ(table_columns(db, "installed_files"),
              (std::vector<std::string>{"path TEXT 0 - 1", "size_bytes INTEGER 1 - 0", "sha256 TEXT 1 - 0",
                                        "executable INTEGER 1 0 0", "installed_at_utc TEXT 1 - 0",
                                        "verified_at_utc TEXT 0 - 0", "release_version TEXT 1 - 0"}));
    EXPECT_EQ(table_columns(db, "update_history"),
              (std::vector<std::string>{"id TEXT 0 - 1", "from_version TEXT 0 - 0", "to_version TEXT 0 - 0",
                                        "operation TEXT 1 - 0", "status TEXT 1 - 0", "started_at_utc TEXT 1 - 0",
                                        "finished_at_utc TEXT 0 - 0", "error_kind TEXT 0 - 0",
                                        "error_message TEXT 0 - 0", "bytes_downloaded INTEGER 1 0 0",
                                        "files_changed INTEGER 1 0 0"}));
    EXPECT_EQ(table_columns(db, "repair_history"),
              (std::vector<std::string>{"id TEXT 0 - 1", "release_version TEXT 0 - 0", "status TEXT 1 - 0",
                                        "started_at_utc TEXT 1 - 0", "finished_at_utc TEXT 0 - 0",
                                        "files_checked INTEGER 1 0 0", "files_repaired INTEGER 1 0 0",
                                        "error_kind TEXT 0 - 0", "error_message TEXT 0 - 0"}));

    // The single-row table admits no row but id 1.
    EXPECT_NE(sqlite3_exec(db,
                           "INSERT INTO installed_release VALUES (2, 'p', 'v', 'c', 'pl', 'a', 'd', 't', 't', 'e')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    const auto rows = query_texts(db, "SELECT version || '|' || name || '|' || applied_at_utc FROM schema_migrations");
    ASSERT_EQ(rows.size(), 1u);
    const std::string prefix = "1|phase_1_local_persistence|";
    // rfind with start position 0 matches only at the beginning, so this checks that the row
    // starts with the version and migration name.
    ASSERT_EQ(rows[0].rfind(prefix, 0), 0u) << rows[0];
    const std::string applied_at = rows[0].substr(prefix.size());
    EXPECT_TRUE(contract::UtcTimestamp::from_str(applied_at).ok()) << applied_at;
    // Compares only the first 19 characters, the date and time up to seconds. A fractional part or
    // the trailing Z would otherwise upset the string comparison, for example "…:09.25Z" against
    // "…:09Z".
    EXPECT_GE(applied_at.substr(0, 19), before.substr(0, 19));
}

TEST(DatabaseOpen, ConnectionHasExtendedCodesAndBusyTimeout) {
    TempFolder dir;
    auto opened = open_database(dir / "launcher.sqlite3");
    ASSERT_TRUE(opened.ok());
    // SQLite reports the busy timeout in milliseconds, so a locked database is retried for 5
    // seconds before an open fails.
    EXPECT_EQ(query_int(opened->get(), "PRAGMA busy_timeout"), 5000);
    // A constraint failure reports its extended code only when extended codes are on.
    const int rc = sqlite3_exec(opened->get(), "INSERT INTO schema_migrations VALUES (1, 'x', 'y')", nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(rc, SQLITE_CONSTRAINT_PRIMARYKEY);
}

TEST(DatabaseOpen, ReopeningAddsNoMigrationRowAndKeepsData) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    std::string first_time;
    {
        // The inner braces close the first connection before the reopen, so the second open reads
        // what was actually written to the file.
        auto opened = open_database(path);
        ASSERT_TRUE(opened.ok());
        first_time = query_texts(opened->get(), "SELECT applied_at_utc FROM schema_migrations").at(0);
        exec(opened->get(), "INSERT INTO launcher_settings VALUES ('k', '1', 't')");
    }
    auto reopened = open_database(path);
    ASSERT_TRUE(reopened.ok());
    // An unchanged applied_at_utc shows the migration was not applied a second time.
    EXPECT_EQ(query_texts(reopened->get(), "SELECT applied_at_utc FROM schema_migrations"),
              std::vector<std::string>{first_time});
    EXPECT_EQ(query_int(reopened->get(), "SELECT COUNT(*) FROM launcher_settings"), 1);
}

TEST(DatabaseOpen, TablesWithoutMigrationRowAreMigratedInPlace) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    {
        auto opened = open_database(path);
        ASSERT_TRUE(opened.ok());
        // Tables and data stay, but the migration row is removed. The reopen must add the row back
        // without dropping or emptying launcher_settings.
        exec(opened->get(), "DELETE FROM schema_migrations; INSERT INTO launcher_settings VALUES ('k', '1', 't')");
    }
    auto opened = open_database(path);
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
    EXPECT_EQ(query_int(opened->get(), "SELECT COUNT(*) FROM schema_migrations WHERE version = 1"), 1);
    EXPECT_EQ(query_int(opened->get(), "SELECT COUNT(*) FROM launcher_settings"), 1);
}

TEST(DatabaseOpen, WithoutRecoveryATextFileIsAnIntegrityErrorAndStaysAsItWas) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    const std::string text = "this is not a database, just some words in a text file\n";
    write_file(path, text);
    auto opened = open_database(path);
    ASSERT_FALSE(opened.ok());
    // A file that is not a database fails only when the integrity check first reads it, so the
    // error names that step and carries SQLite's own message.
    db_test::expect_database_error(opened.error(), "failed to run database integrity check", "database.integrity");
    EXPECT_EQ(opened.error().source_message, "file is not a database");
    // Without recovery, a damaged file is reported but never rewritten.
    EXPECT_EQ(read_file(path), text);
}

TEST(DatabaseRecovery, HealthyFileIsOpenedWithoutBackup) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    auto opened = open_database_with_recovery(path);
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(opened->recovered_database_backup.has_value());
    // A healthy file produces no backup and leaves no other file beside the database.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"launcher.sqlite3"});
}

// Checks the backup's name shape without knowing the clock. The file sits in the database's
// folder, and the stamp is at least 15 characters, such as "19700101T000000": 8 date digits, a 'T'
// at index 8, and at least 6 digits after it. Longer stamps carry fractional seconds.
void expect_backup_name(const std::filesystem::path& backup, const std::filesystem::path& database_path) {
    EXPECT_EQ(backup.parent_path(), database_path.parent_path());
    // launcher.sqlite3.corrupt-, eight digits, T, six or more digits, Z, .bak
    const std::string name = backup.filename().string();
    const std::string prefix = "launcher.sqlite3.corrupt-";
    const std::string suffix = "Z.bak";
    ASSERT_GE(name.size(), prefix.size() + suffix.size() + 15) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    const std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        if (i == 8) {
            EXPECT_EQ(stamp[i], 'T') << name;
        } else {
            EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << name;
        }
    }
}

TEST(DatabaseRecovery, TextFileIsPreservedByteForByteAndReplaced) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    std::string text = "not a database\n";
    // The NUL and the 0xFF byte make a text-only or string-terminated copy differ from the
    // original, so the byte-for-byte comparison of the backup can catch one.
    text.push_back('\0');
    text += "binary \xff tail";
    write_file(path, text);

    auto opened = open_database_with_recovery(path);
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
    ASSERT_TRUE(opened->recovered_database_backup.has_value());
    const auto backup = *opened->recovered_database_backup;
    expect_backup_name(backup, path);
    EXPECT_EQ(read_file(backup), text);
    // The replacement database is fresh and has exactly its one migration row.
    EXPECT_EQ(query_int(opened->connection.get(), "SELECT COUNT(*) FROM schema_migrations"), 1);
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"launcher.sqlite3", backup.filename().string()}));
}

TEST(DatabaseRecovery, MultiPageFileWithOverwrittenBytesIsRecovered) {
    struct Case {
        const char* name;
        bool middle_page;          // else the schema page right after the file header
        const char* diagnostic;    // of the open without recovery
        const char* source;
    };
    // Damage in a middle table page still lets the integrity check run, and the check then reports
    // a failure with no SQLite message. Damage to the first page's content breaks the schema read,
    // so the check itself fails with SQLite's message.
    const Case cases[] = {
        {"a table page in the middle", true,
         "database integrity check failed; preserve the damaged file before recreating it", nullptr},
        {"the schema page", false, "failed to run database integrity check", "database disk image is malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const auto path = dir / "launcher.sqlite3";
        {
            auto opened = open_database(path);
            ASSERT_TRUE(opened.ok());
            // Fills the table with 600 rows of 200-character messages, about 120 KB, so the file
            // spans many pages and a middle page holds table data.
            exec(opened->get(),
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                 "INSERT INTO update_history(id, operation, status, started_at_utc, error_message) "
                 "SELECT 'id-' || i, 'download', 'failed', '2026-01-01T00:00:00Z', printf('%.200c', 'x') FROM n");
        }
        std::string bytes = read_file(path);
        // This is SQLite's default page size, which the test assumes. pages is the whole page
        // count of the file.
        const std::size_t page_size = 4096;
        const std::size_t pages = bytes.size() / page_size;
        ASSERT_GE(pages, 20u);
        // With 30 pages, the middle case overwrites page 15 in full, from byte 61440. The other
        // case overwrites 400 bytes from offset 100, just past SQLite's 100-byte file header, so
        // the header still parses and only the schema page's content is damaged.
        const std::size_t start = c.middle_page ? (pages / 2) * page_size : 100;
        const std::size_t length = c.middle_page ? page_size : 400;
        for (std::size_t i = 0; i < length; ++i) {
            bytes[start + i] = static_cast<char>(0xA5);
        }
        write_file(path, bytes);

        auto plain = open_database(path);
        ASSERT_FALSE(plain.ok());
        db_test::expect_database_error(plain.error(), c.diagnostic, "database.integrity");
        if (c.source != nullptr) {
            EXPECT_EQ(plain.error().source_message, c.source);
        } else {
            EXPECT_FALSE(plain.error().source_message.has_value());
        }
        // The failed plain open must leave the damaged bytes unchanged.
        EXPECT_EQ(read_file(path), bytes);

        auto opened = open_database_with_recovery(path);
        ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
        ASSERT_TRUE(opened->recovered_database_backup.has_value());
        expect_backup_name(*opened->recovered_database_backup, path);
        EXPECT_EQ(read_file(*opened->recovered_database_backup), bytes);
        // Recovery keeps the old data only in the backup. The new database starts with an empty
        // history.
        EXPECT_EQ(query_int(opened->connection.get(), "SELECT COUNT(*) FROM update_history"), 0);
    }
}

TEST(DatabaseOpen, PathThatIsNotUnicodeCannotBeOpened) {
    TempFolder dir;
    // Opening a path that is not valid UTF-8 fails before anything is created, and recovery does
    // not apply.
    auto opened = open_database_with_recovery(dir / "launcher\xff.sqlite3");
    ASSERT_FALSE(opened.ok());
    db_test::expect_database_error(opened.error(), "failed to open SQLite database", "database.open");
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(DatabaseRecovery, MigrationTableOfAnotherShapeIsRecovered) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    {
        auto raw = raw_connection(path);
        exec(raw.get(), "CREATE TABLE schema_migrations(id INTEGER PRIMARY KEY, label TEXT)");
    }
    const std::string original = read_file(path);

    auto plain = open_database(path);
    ASSERT_FALSE(plain.ok());
    // The migration check reads a column that a foreign table of the same name lacks, so the plain
    // open fails at the migration step with SQLite's message.
    db_test::expect_database_error(plain.error(), "failed to check migration state", "database.migrate");
    EXPECT_EQ(plain.error().source_message, "no such column: version");

    auto opened = open_database_with_recovery(path);
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
    ASSERT_TRUE(opened->recovered_database_backup.has_value());
    EXPECT_EQ(read_file(*opened->recovered_database_backup), original);
    // After recovery, the migration table has the launcher's own shape again, with version as its
    // primary key.
    EXPECT_EQ(table_columns(opened->connection.get(), "schema_migrations").at(0), "version INTEGER 0 - 1");
}

TEST(DatabaseRecovery, ViewNamedLikeATableIsAMigrationErrorAndNothingIsCopied) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    {
        auto raw = raw_connection(path);
        exec(raw.get(), "CREATE VIEW installed_files AS SELECT 'a' AS path, 'b' AS release_version");
    }

    auto opened = open_database_with_recovery(path);
    ASSERT_FALSE(opened.ok());
    // A view at a table's name is reported as a migration error and is not treated as damage. No
    // backup is made and no fresh database replaces the file.
    expect_launcher_error(opened.error(), ErrorKind::Migration, "Local database migration failed.",
                                   "failed to apply initial schema", "database.migrate");
    EXPECT_EQ(opened.error().source_message, "views may not be indexed");

    // Only the database file is present, so no backup was written.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"launcher.sqlite3"});
    // The schema batch was rolled back whole: the view is still there and no table of the batch is.
    auto raw = raw_connection(path);
    EXPECT_EQ(query_texts(raw.get(), "SELECT type || ' ' || name FROM sqlite_master ORDER BY name"),
              (std::vector<std::string>{"view installed_files", "table schema_migrations"}));
    // The migration table survives with no row. It stands outside the rolled-back batch, and the
    // migration was not recorded as applied.
    EXPECT_EQ(query_int(raw.get(), "SELECT COUNT(*) FROM schema_migrations"), 0);
}

TEST(DatabaseRecovery, LockedDatabaseIsADatabaseErrorAndIsNeitherCopiedNorDeleted) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    {
        auto opened = open_database(path);
        ASSERT_TRUE(opened.ok());
        exec(opened->get(), "INSERT INTO launcher_settings VALUES ('update_channel', '\"beta\"', 't')");
    }
    const std::string original = read_file(path);

    auto holder = raw_connection(path);
    // An exclusive transaction on another connection locks the file, so the open under test waits
    // out its busy timeout and then gets SQLITE_BUSY.
    exec(holder.get(), "BEGIN EXCLUSIVE");
    auto opened = open_database_with_recovery(path);
    ASSERT_FALSE(opened.ok());
    // A lock is reported as a database error at the integrity step. It is not treated as damage,
    // so no backup is made and nothing is deleted.
    db_test::expect_database_error(opened.error(), "failed to run database integrity check", "database.integrity");
    EXPECT_EQ(opened.error().source_message, "database is locked");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"launcher.sqlite3"});
    EXPECT_EQ(read_file(path), original);

    exec(holder.get(), "ROLLBACK");
    // Once the lock is released, the same file opens normally with its data and no backup.
    auto reopened = open_database_with_recovery(path);
    ASSERT_TRUE(reopened.ok());
    EXPECT_FALSE(reopened->recovered_database_backup.has_value());
    EXPECT_EQ(query_int(reopened->connection.get(), "SELECT COUNT(*) FROM launcher_settings"), 1);
}

TEST(DatabaseRecovery, MissingFoldersAreCreatedForAFreshDatabase) {
    TempFolder dir;
    const auto path = dir / "launcher" / "database" / "launcher.sqlite3";

    // The plain open creates no folder: a missing one is its open error, and nothing is made.
    auto plain = open_database(path);
    ASSERT_FALSE(plain.ok());
    db_test::expect_database_error(plain.error(), "failed to open SQLite database", "database.open");
    EXPECT_TRUE(plain.error().source_message.has_value());
    EXPECT_TRUE(folder_entries(dir.path()).empty());

    // Only the recovering open creates the missing folder chain. Here it does so without making a
    // backup, because there was no file to preserve.
    auto opened = open_database_with_recovery(path);
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
    EXPECT_FALSE(opened->recovered_database_backup.has_value());
    EXPECT_EQ(query_int(opened->connection.get(), "SELECT COUNT(*) FROM schema_migrations WHERE version = 1"), 1);
    EXPECT_EQ(folder_entries(path.parent_path()), std::vector<std::string>{"launcher.sqlite3"});
}

TEST(DatabaseRecovery, FileWhereAFolderShouldBeIsAFilesystemError) {
    struct Case {
        const char* name;
        // Each path passes through "blocked", which is a plain file, so creating any folder under
        // it fails with not_a_directory.
        std::filesystem::path relative_database;  // under the temp folder, whose "blocked" is a file
        std::filesystem::path relative_folder;    // the folder named in the diagnostic
    };
    const Case cases[] = {
        {"the database folder itself", "blocked/launcher.sqlite3", "blocked"},
        {"an ancestor of the database folder", "blocked/database/launcher.sqlite3", "blocked/database"},
        {"a folder whose name is not UTF-8", "blocked/\xff/launcher.sqlite3", "blocked/\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        write_file(dir / "blocked", "a file, not a folder\n");
        auto opened = open_database_with_recovery(dir.path() / c.relative_database);
        ASSERT_FALSE(opened.ok());
        expect_launcher_error(opened.error(), ErrorKind::Filesystem, "Local filesystem operation failed.",
                                       "failed to create database directory " + (dir.path() / c.relative_folder).string(),
                                       "database.recover");
        EXPECT_EQ(opened.error().source_message, std::make_error_code(std::errc::not_a_directory).message());
        EXPECT_EQ(read_file(dir / "blocked"), "a file, not a folder\n");
        // The failed attempt leaves the blocking file intact and creates nothing else in the temp
        // folder.
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"blocked"});
    }
}

// A link at the database's name is refused before SQLite writes anything: neither another program's
// database it points to nor the place a dangling one names is touched.
TEST(DatabaseLinks, LinkAtTheDatabaseNameIsRefused) {
    // Runs once with a link to an existing database and once with a link whose target does not
    // exist.
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to another program's database");
        TempFolder dir;
        const auto other = dir / "other-program.db";
        if (!dangling) {
            auto raw = raw_connection(other);
            exec(raw.get(), "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('kept')");
        }
        const std::string other_bytes = dangling ? std::string() : read_file(other);
        std::filesystem::create_directories(dir / "database");
        const auto path = dir / "database/launcher.sqlite3";
        std::filesystem::create_symlink(other, path);

        auto opened = open_database_with_recovery(path);
        ASSERT_FALSE(opened.ok());
        db_test::expect_database_error(opened.error(), "failed to open SQLite database", "database.open");
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        // Only the link remains in the folder, so no journal or other file was created beside it.
        EXPECT_EQ(folder_entries(dir / "database"), std::vector<std::string>{"launcher.sqlite3"});
        if (dangling) {
            // symlink_status reports on the target path itself, so this proves nothing was created
            // where the dangling link points.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(other)));
        } else {
            EXPECT_EQ(read_file(other), other_bytes);
        }
    }
}

// Folders above the database may be links (a home folder that is one): only the file's own name may not.
TEST(DatabaseLinks, FolderReachedThroughALinkOpens) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "real/database");
    // The link is a folder above the database, which is allowed. The file must end up in the real
    // folder behind it.
    std::filesystem::create_directory_symlink(dir / "real", dir / "home");
    auto opened = open_database_with_recovery(dir / "home/database/launcher.sqlite3");
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
    EXPECT_EQ(folder_entries(dir / "real/database"), std::vector<std::string>{"launcher.sqlite3"});
}

// The backup of a damaged file replaces whatever stands at its name (here a link to a file of someone
// else's) instead of writing through it.
TEST(DatabaseRecovery, BackupReplacesALinkPlantedAtItsName) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    write_file(path, "damaged bytes, not a database\n");
    const auto victim = dir / "victim.txt";
    write_file(victim, "someone else's file\n");
    // A fixed time gives a backup name known in advance, so the test can plant a link at that name
    // before the recovery.
    constexpr std::string_view kNow = "2026-03-05T07:08:09Z";
    const auto backup = corrupt_database_backup_path(path, kNow);
    std::filesystem::create_symlink(victim, backup);

    auto opened = open_database_with_recovery(path, kNow);
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
    EXPECT_EQ(opened->recovered_database_backup, backup);
    // The backup is a new regular file in the link's place. The victim's content stays as it was.
    EXPECT_FALSE(std::filesystem::is_symlink(backup));
    EXPECT_EQ(read_file(backup), "damaged bytes, not a database\n");
    EXPECT_EQ(read_file(victim), "someone else's file\n");
}

// A backup that cannot be written whole (the disk is full: here the file size limit of a child process)
// fails the recovery and leaves neither a partial backup nor a temporary file; the damaged file stays.
TEST(DatabaseRecovery, FailedBackupLeavesNoPartialFile) {
    TempFolder dir;
    const auto path = dir / "launcher.sqlite3";
    // At 256 KiB, the damaged file is larger than the 64 KiB file-size limit set below, so its
    // copy cannot be written in full.
    const std::string damaged(256 * 1024, 'x');
    write_file(path, damaged);
    constexpr std::string_view kNow = "2026-03-05T07:08:09Z";
    const auto backup = corrupt_database_backup_path(path, kNow);

    // The file-size limit is set in a forked child, so it does not apply to the test process
    // itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto opened = open_database_with_recovery(path, kNow);
        const bool expected =
            !opened.ok() && opened.error().kind == ErrorKind::Filesystem &&
            opened.error().diagnostic_message == "failed to preserve corrupted database " + backup.string() &&
            opened.error().operation == "database.recover" &&
            opened.error().source_message == std::make_error_code(std::errc::file_too_large).message();
        ::_exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the recovery did not fail with the preserve error";
    // The parent checks that the failed copy left no backup or temporary file and that the damaged
    // file is unchanged.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"launcher.sqlite3"});
    EXPECT_EQ(read_file(path), damaged);
}

TEST(DatabaseRecovery, BackupNameIsTheFileNameWithTheCompactStamp) {
    // The stamp is the timestamp without '-', ':' or '.', and fractional seconds are kept. For
    // example, "2026-03-05T07:08:09.25Z" becomes "20260305T07080925Z".
    EXPECT_EQ(corrupt_database_backup_path("/r/launcher/database/launcher.sqlite3", "1970-01-01T00:00:00Z"),
              std::filesystem::path("/r/launcher/database/launcher.sqlite3.corrupt-19700101T000000Z.bak"));
    EXPECT_EQ(corrupt_database_backup_path("/r/db/other.db", "2026-03-05T07:08:09.25Z"),
              std::filesystem::path("/r/db/other.db.corrupt-20260305T07080925Z.bak"));
    // Without a file name the launcher's own name is used.
    EXPECT_EQ(corrupt_database_backup_path("/r/db/", "2026-03-05T07:08:09Z"),
              std::filesystem::path("/r/db/launcher.sqlite3.corrupt-20260305T070809Z.bak"));
    // A file name that is not UTF-8 is not used in the backup name. The launcher's default file
    // name is used instead, as for a path with no file name.
    EXPECT_EQ(corrupt_database_backup_path("/r/db/\xff.db", "2026-03-05T07:08:09Z"),
              std::filesystem::path("/r/db/launcher.sqlite3.corrupt-20260305T070809Z.bak"));
}

using TableStatementTest = db_test::DatabaseTest;

TEST_F(TableStatementTest, ValuesAreBoundInOrderAndMustMatchTheParameters) {
    constexpr const char* kInsert =
        "INSERT INTO update_history(id, from_version, operation, status, started_at_utc, bytes_downloaded) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    // Values bind to ?1 through ?6 in the order given. nullptr stores NULL, and std::int64_t
    // stores an SQLite integer, which the typeof check below confirms.
    ASSERT_TRUE(execute_table_statement(connection(), kInsert,
                                        {"first", nullptr, "download", "started", "t", std::int64_t{7}},
                                        "failed to insert test row", "test.insert")
                    .ok());
    EXPECT_EQ(query_texts(connection(), "SELECT id || '|' || ifnull(from_version, 'NULL') || '|' || operation || "
                                        "'|' || typeof(bytes_downloaded) || ' ' || bytes_downloaded FROM update_history"),
              std::vector<std::string>{"first|NULL|download|integer 7"});

    auto expect_refused = [&](std::initializer_list<SqliteValue> values, const std::string& source) {
        SCOPED_TRACE(source);
        auto written =
            execute_table_statement(connection(), kInsert, values, "failed to insert test row", "test.insert");
        ASSERT_FALSE(written.ok());
        db_test::expect_database_error(written.error(), "failed to insert test row", "test.insert");
        EXPECT_EQ(written.error().source_message, source);
    };
    // The value count must equal the statement's parameter count exactly. Both too few and too
    // many values are refused, with the counts in the message.
    expect_refused({"second"}, "statement expects 6 parameters but 1 were given");
    expect_refused({"second", nullptr, "download", "started", "t", std::int64_t{7}, "extra"},
                   "statement expects 6 parameters but 7 were given");
    // Neither refused call wrote a row, so only the first insert remains.
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM update_history"), 1);
}

TEST(DatabaseValues, StoredTextsAreCheckedByTheirRules) {
    struct Case {
        std::function<CoreResult<void>(std::string)> parse;
        std::string text;
        std::string diagnostic;
    };
    // Wraps each parser so that its different success type is dropped. This lets parsers of
    // several result types share one Case table while keeping their errors.
    auto as_void = [](auto parse) {
        return [parse](std::string text) -> CoreResult<void> {
            auto parsed = parse(std::move(text));
            if (!parsed.ok()) {
                return std::move(parsed).failure();
            }
            return {};
        };
    };
    // Each text breaks one rule: "1.0" lacks a patch number, the digest has 63 hex digits instead
    // of 64, the timestamp has an offset instead of Z, and the path contains a ".." segment.
    const Case refused[] = {
        {as_void(parse_stored_version), "1.0", "stored semantic version is invalid"},
        {as_void(parse_stored_sha256), std::string(63, 'a'), "stored SHA-256 digest is invalid"},
        {as_void(parse_stored_timestamp), "2026-01-01T00:00:00+01:00", "stored UTC timestamp is invalid"},
        {as_void(parse_stored_managed_path), "game/../x", "stored managed path is invalid"},
    };
    for (const auto& c : refused) {
        auto result = c.parse(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        db_test::expect_database_error(result.error(), c.diagnostic, "database.map");
        EXPECT_TRUE(result.error().source_message.has_value()) << c.text;
    }

    auto version = parse_stored_version("1.0");
    ASSERT_FALSE(version.ok());
    // The stored-value error carries the contract layer's formatted message as its source, so both
    // layers describe a bad version the same way.
    EXPECT_EQ(version.error().source_message,
              contract::format_contract_error(contract::SemanticVersion::from_str("1.0").error()));

    auto digest = parse_stored_sha256(std::string(64, 'A'));
    ASSERT_TRUE(digest.ok());
    // An upper-case digest is accepted and stored in lower case.
    EXPECT_EQ(digest->as_str(), std::string(64, 'a'));
    auto path = parse_stored_managed_path("Game/Bin/game.exe");
    ASSERT_TRUE(path.ok());
    // Managed paths keep their letter case as given.
    EXPECT_EQ(path->as_str(), "Game/Bin/game.exe");
}

TEST(DatabaseValues, UnsignedNumbersFitSignedIntegers) {
    // 9223372036854775807 is the largest signed 64-bit integer, so it is the largest unsigned
    // value that can be stored. One more than that is refused.
    EXPECT_EQ(u64_to_sqlite_integer(9223372036854775807ull).value(), 9223372036854775807ll);
    auto too_large = u64_to_sqlite_integer(9223372036854775808ull);
    ASSERT_FALSE(too_large.ok());
    db_test::expect_database_error(too_large.error(), "numeric value is too large for SQLite", "database.convert");
    EXPECT_FALSE(too_large.error().source_message.has_value());

    EXPECT_EQ(sqlite_integer_to_u64(0).value(), 0u);
    // A negative stored integer cannot become an unsigned count. Both conversion errors come from
    // the range check, not from SQLite, so neither has a source message.
    auto negative = sqlite_integer_to_u64(-1);
    ASSERT_FALSE(negative.ok());
    db_test::expect_database_error(negative.error(), "stored numeric value cannot be negative", "database.convert");
    EXPECT_FALSE(negative.error().source_message.has_value());
}

}  // namespace
}  // namespace zorvek::core
