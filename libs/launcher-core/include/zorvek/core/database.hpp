#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/sqlite_handle.hpp"

namespace zorvek::core {

// The user message of every DATABASE error.
inline constexpr std::string_view kDatabaseUserMessage = "Local database operation failed.";
// The user message of every MIGRATION error.
inline constexpr std::string_view kMigrationUserMessage = "Local database migration failed.";

// Flags of the one connection: read-write, create, URI file names, no mutex.
inline constexpr int kDatabaseOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
inline constexpr int kDatabaseBusyTimeoutMs = 5000;

// The one migration of the schema.
inline constexpr std::int64_t kInitialMigrationVersion = 1;
inline constexpr std::string_view kInitialMigrationName = "phase_1_local_persistence";

// What `open_database_with_recovery` gives: the connection, and the backup path when a damaged file
// was set aside and replaced by a fresh one.
struct OpenedDatabase {
    SqliteConnection connection;
    std::optional<std::filesystem::path> recovered_database_backup;
};

// Opens, checks and migrates the database file, creating it when absent.
CoreResult<SqliteConnection> open_database(const std::filesystem::path& path);

// As `open_database`, but the file's folder is created first (with missing ancestors; a failure there is a
// FILESYSTEM error of operation `database.recover`), and a file that shows damage (not a database, corrupt, a
// failed integrity check or a migration table of the wrong shape) is copied to a backup beside it, deleted and
// created anew. A failure that shows no damage (busy, locked, read-only, unreadable for a moment) is returned
// and the file is left alone.
CoreResult<OpenedDatabase> open_database_with_recovery(const std::filesystem::path& path);

// Creates the migration table and applies the initial schema when its row is missing.
CoreResult<void> migrate_database(sqlite3* connection);

// Where a damaged database is copied: its file name, ".corrupt-", the stamp (`now_text` without "-", "."
// and ":") and ".bak", in the same folder.
std::filesystem::path corrupt_database_backup_path(const std::filesystem::path& database_path,
                                                   std::string_view now_text);

// Stored text read back through the rule it was made with; failures are DATABASE errors of
// operation `database.map`.
CoreResult<contract::SemanticVersion> parse_stored_version(std::string text);
CoreResult<contract::Sha256Hex> parse_stored_sha256(std::string text);
CoreResult<contract::UtcTimestamp> parse_stored_timestamp(std::string text);
CoreResult<contract::ManagedPath> parse_stored_managed_path(std::string text);

// An unsigned size or count as a signed 64-bit INTEGER, and back; failures are DATABASE errors of
// operation `database.convert`.
CoreResult<std::int64_t> u64_to_sqlite_integer(std::uint64_t value);
CoreResult<std::uint64_t> sqlite_integer_to_u64(std::int64_t value);

// A DATABASE error of a table operation whose SQLite call failed; the SQLite text is the source message.
LauncherError database_error(std::string_view diagnostic, std::string_view operation, const SqliteFailure& failure);

}  // namespace zorvek::core
