#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/sqlite_handle.hpp"

namespace zorvek::core {

// The user message of every DATABASE error.
inline constexpr std::string_view kDatabaseUserMessage = "Local database operation failed.";
// The user message of every MIGRATION error.
inline constexpr std::string_view kMigrationUserMessage = "Local database migration failed.";

// Flags of the one connection: read-write, create, URI file names, no mutex, and no symbolic link: a link
// planted at the database's name (to another program's database, or dangling) is refused rather than
// written through.
inline constexpr int kDatabaseOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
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

// Opens, checks and migrates the database file, creating it when absent. The file itself must not be a
// symbolic link; the folders above it may be (SQLite is handed the folder's resolved path).
CoreResult<SqliteConnection> open_database(const std::filesystem::path& path);

// As `open_database`, but the file's folder is created first (with missing ancestors; a failure there is a
// FILESYSTEM error of operation `database.recover`), and a file that shows damage (not a database, corrupt, a
// failed integrity check or a migration table of the wrong shape) is copied to a backup beside it, deleted and
// created anew. A failure that shows no damage (busy, locked, read-only, unreadable for a moment) is returned
// and the file is left alone.
CoreResult<OpenedDatabase> open_database_with_recovery(const std::filesystem::path& path);
// The same with the time text from which the backup's stamp is made (the form above takes the current
// time); a backup is written as a new file renamed over that name, never through whatever stands there,
// and a copy that fails leaves no partial backup.
CoreResult<OpenedDatabase> open_database_with_recovery(const std::filesystem::path& path, std::string_view now_text);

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
// The same for a column that admits NULL: NULL reads as absent, a text is checked as above.
CoreResult<std::optional<contract::SemanticVersion>> parse_optional_stored_version(std::optional<std::string> text);
CoreResult<std::optional<contract::UtcTimestamp>> parse_optional_stored_timestamp(std::optional<std::string> text);

// An unsigned size or count as a signed 64-bit INTEGER, and back; failures are DATABASE errors of
// operation `database.convert`.
CoreResult<std::int64_t> u64_to_sqlite_integer(std::uint64_t value);
CoreResult<std::uint64_t> sqlite_integer_to_u64(std::int64_t value);

// A DATABASE error of a table operation, not retryable, without a source message.
LauncherError database_error(std::string_view diagnostic, std::string_view operation);
// The same for a failed SQLite call; the SQLite text is the source message.
LauncherError database_error(std::string_view diagnostic, std::string_view operation, const SqliteFailure& failure);

// The stored text of an optional version or time, or NULL when absent.
template <class Value>
SqliteValue stored_text_or_null(const std::optional<Value>& value) {
    if (!value) {
        return nullptr;
    }
    return std::string_view(value->as_str());
}

// Runs one statement of a table operation with `values` bound to ?1, ?2, ... in order. A SQLite failure
// anywhere in it is a DATABASE error with this diagnostic and operation.
CoreResult<void> execute_table_statement(sqlite3* connection, std::string_view sql,
                                         std::initializer_list<SqliteValue> values, std::string_view diagnostic,
                                         std::string_view operation);

// The diagnostics of a table operation's own transaction.
struct TransactionErrors {
    std::string_view begin;   // "BEGIN DEFERRED" fails
    std::string_view commit;  // "COMMIT" fails
    std::string_view operation;
};

// Runs `body` (giving CoreResult<void>) inside one "BEGIN DEFERRED" transaction and commits it. When the body
// or the COMMIT fails, the transaction is rolled back if SQLite still holds it open (the rollback's own
// outcome is not reported) and the failure is returned: either all that the body wrote is stored, or none.
template <class Body>
CoreResult<void> run_in_transaction(sqlite3* connection, const TransactionErrors& errors, Body body) {
    if (auto begun = execute_batch(connection, "BEGIN DEFERRED"); !begun.ok()) {
        return fail(database_error(errors.begin, errors.operation, begun.error()));
    }
    if (CoreResult<void> done = body(); !done.ok()) {
        rollback_if_in_transaction(connection);
        return done;
    }
    if (auto committed = execute_batch(connection, "COMMIT"); !committed.ok()) {
        rollback_if_in_transaction(connection);
        return fail(database_error(errors.commit, errors.operation, committed.error()));
    }
    return {};
}

// The diagnostics of a table's list.
struct ListErrors {
    std::string_view prepare;  // the statement cannot be prepared
    std::string_view query;    // it cannot be started
    std::string_view row;      // a row cannot be stepped to or read
    std::string_view operation;
};

// Every row of `sql` (a statement without parameters) in the order SQLite delivers them: each row's columns
// are read by `read_row` (giving SqliteResult<Row>) and checked by `map_row` (giving CoreResult<Record>).
// Either every row comes back, or the first row that fails ends the list with its error.
template <class Record, class ReadRow, class MapRow>
CoreResult<std::vector<Record>> list_table_rows(sqlite3* connection, std::string_view sql, const ListErrors& errors,
                                                ReadRow read_row, MapRow map_row) {
    auto statement = prepare_statement(connection, sql);
    if (!statement.ok()) {
        return fail(database_error(errors.prepare, errors.operation, statement.error()));
    }
    if (auto started = statement->start_without_parameters(); !started.ok()) {
        return fail(database_error(errors.query, errors.operation, started.error()));
    }
    std::vector<Record> records;
    for (;;) {
        auto stepped = statement->step();
        if (!stepped.ok()) {
            return fail(database_error(errors.row, errors.operation, stepped.error()));
        }
        if (!stepped.value()) {
            return records;
        }
        auto row = read_row(statement.value());
        if (!row.ok()) {
            return fail(database_error(errors.row, errors.operation, row.error()));
        }
        CoreResult<Record> record = map_row(std::move(row).value());
        if (!record.ok()) {
            return std::move(record).failure();
        }
        records.push_back(std::move(record).value());
    }
}

}  // namespace zorvek::core
