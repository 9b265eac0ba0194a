#include "zorvek/core/database.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "zorvek/common/text.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/runtime_paths.hpp"

namespace zorvek::core {

namespace {

constexpr std::string_view kFilesystemUserMessage = "Local filesystem operation failed.";

constexpr const char* kCreateMigrationTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    " version INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " applied_at_utc TEXT NOT NULL"
    ");";

constexpr const char* kInitialSchema =
    "CREATE TABLE IF NOT EXISTS launcher_settings ("
    " key TEXT PRIMARY KEY,"
    " value_json TEXT NOT NULL,"
    " updated_at_utc TEXT NOT NULL"
    ");"
    "CREATE TABLE IF NOT EXISTS installed_release ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " product TEXT NOT NULL,"
    " version TEXT NOT NULL,"
    " channel TEXT NOT NULL,"
    " platform TEXT NOT NULL,"
    " architecture TEXT NOT NULL,"
    " manifest_sha256 TEXT NOT NULL,"
    " installed_at_utc TEXT NOT NULL,"
    " updated_at_utc TEXT NOT NULL,"
    " executable_path TEXT NOT NULL"
    ");"
    "CREATE TABLE IF NOT EXISTS installed_files ("
    " path TEXT PRIMARY KEY,"
    " size_bytes INTEGER NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " executable INTEGER NOT NULL DEFAULT 0,"
    " installed_at_utc TEXT NOT NULL,"
    " verified_at_utc TEXT,"
    " release_version TEXT NOT NULL"
    ");"
    "CREATE TABLE IF NOT EXISTS update_history ("
    " id TEXT PRIMARY KEY,"
    " from_version TEXT,"
    " to_version TEXT,"
    " operation TEXT NOT NULL,"
    " status TEXT NOT NULL,"
    " started_at_utc TEXT NOT NULL,"
    " finished_at_utc TEXT,"
    " error_kind TEXT,"
    " error_message TEXT,"
    " bytes_downloaded INTEGER NOT NULL DEFAULT 0,"
    " files_changed INTEGER NOT NULL DEFAULT 0"
    ");"
    "CREATE TABLE IF NOT EXISTS repair_history ("
    " id TEXT PRIMARY KEY,"
    " release_version TEXT,"
    " status TEXT NOT NULL,"
    " started_at_utc TEXT NOT NULL,"
    " finished_at_utc TEXT,"
    " files_checked INTEGER NOT NULL DEFAULT 0,"
    " files_repaired INTEGER NOT NULL DEFAULT 0,"
    " error_kind TEXT,"
    " error_message TEXT"
    ");"
    "CREATE INDEX IF NOT EXISTS idx_update_history_started_at_utc ON update_history(started_at_utc);"
    "CREATE INDEX IF NOT EXISTS idx_repair_history_started_at_utc ON repair_history(started_at_utc);"
    "CREATE INDEX IF NOT EXISTS idx_installed_files_release_version ON installed_files(release_version);";

// A failure of the open together with whether it shows that the file itself is damaged. Only a damaged
// file may be set aside and replaced; anything else (busy, locked, read-only, an I/O hiccup) must leave
// the file as it is.
struct OpenFailure {
    LauncherError error;
    bool damaged = false;
};

template <class T>
using OpenResult = zorvek::Result<T, OpenFailure>;

// SQLite's own word that the file is damaged: not a database, or a malformed database image.
bool shows_damage(const SqliteFailure& failure) noexcept {
    const int primary = failure.primary_code();
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

OpenFailure database_failure(std::string_view diagnostic, std::string_view operation, const SqliteFailure& failure,
                             bool damaged) {
    return OpenFailure{database_error(diagnostic, operation, failure), damaged};
}

LauncherError migration_error(std::string_view diagnostic, const SqliteFailure& failure) {
    return with_source_message(
        new_launcher_error(ErrorKind::Migration, kMigrationUserMessage, diagnostic, false, "database.migrate"),
        failure.message);
}

LauncherError filesystem_error(std::string diagnostic, const std::error_code& code) {
    return with_source_message(new_launcher_error(ErrorKind::Filesystem, kFilesystemUserMessage,
                                                  diagnostic, false, "database.recover"),
                               code.message());
}

// Creates the folder that holds the database file, with every missing ancestor.
CoreResult<void> create_database_folder(const std::filesystem::path& database_path) {
    const std::filesystem::path folder = database_path.parent_path();
    if (folder.empty()) {
        return {};
    }
    const std::error_code code = make_directories(folder);
    if (code) {
        return fail(filesystem_error("failed to create database directory " + display_path(folder), code));
    }
    return {};
}

OpenResult<void> migrate_checked(sqlite3* connection) {
    if (auto created = execute_batch(connection, kCreateMigrationTable); !created.ok()) {
        return fail(OpenFailure{migration_error("failed to prepare schema_migrations table", created.error()), false});
    }

    // The migration state: a failure here that SQLite reports as an SQL error means the table exists with
    // another shape (no `version` column, a view of that name): the file is not one this launcher made.
    auto count = [&]() -> SqliteResult<std::int64_t> {
        auto row = query_first_row(connection, "SELECT COUNT(*) FROM schema_migrations WHERE version = ?1",
                                   {kInitialMigrationVersion});
        if (!row.ok()) {
            return std::move(row).failure();
        }
        if (!row.value()) {
            return fail(SqliteFailure{SQLITE_ERROR, "migration state query returned no row"});
        }
        return row.value()->column_int64(0);
    }();
    if (!count.ok()) {
        const bool damaged = shows_damage(count.error()) || count.error().primary_code() == SQLITE_ERROR;
        return fail(database_failure("failed to check migration state", "database.migrate", count.error(), damaged));
    }
    if (count.value() > 0) {
        return {};
    }

    const std::string applied_at_utc = contract::now_utc_rfc3339();
    if (auto begun = execute_batch(connection, "BEGIN DEFERRED"); !begun.ok()) {
        return fail(OpenFailure{migration_error("failed to begin migration transaction", begun.error()), false});
    }
    auto abort = [&](std::string_view diagnostic, const SqliteFailure& failure) {
        rollback_if_in_transaction(connection);
        return fail(OpenFailure{migration_error(diagnostic, failure), false});
    };
    if (auto applied = execute_batch(connection, kInitialSchema); !applied.ok()) {
        return abort("failed to apply initial schema", applied.error());
    }
    auto recorded =
        execute_statement(connection, "INSERT INTO schema_migrations(version, name, applied_at_utc) VALUES (?1, ?2, ?3)",
                          {kInitialMigrationVersion, kInitialMigrationName, applied_at_utc});
    if (!recorded.ok()) {
        return abort("failed to record initial migration", recorded.error());
    }
    if (auto committed = execute_batch(connection, "COMMIT"); !committed.ok()) {
        return abort("failed to commit initial migration", committed.error());
    }
    return {};
}

// The path with its folder's links resolved (realpath) and its file name as given; the path as given when
// the folder cannot be resolved (SQLite then reports why it cannot open it).
std::string resolve_folder_links(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    const std::filesystem::path name = path.filename();
    if (folder.empty() || name.empty()) {
        return path.native();
    }
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    if (!real) {
        return path.native();
    }
    return (std::filesystem::path(real.get()) / name).native();
}

OpenResult<SqliteConnection> open_checked(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!is_valid_utf8(text) || text.find('\0') != std::string::npos) {
        return fail(database_failure("failed to open SQLite database", "database.open",
                                     SqliteFailure{SQLITE_CANTOPEN, "database path is not valid Unicode text"},
                                     false));
    }

    // SQLite's no-link rule covers every folder of the path, so it is handed the folder with its links
    // resolved: a root that lies below a linked folder (a home folder that is a link) still opens, while
    // the file's own name must not be a link.
    const std::string resolved = resolve_folder_links(path);
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(resolved.c_str(), &handle, kDatabaseOpenFlags, nullptr);
    SqliteConnection connection(handle);
    if (opened != SQLITE_OK) {
        const SqliteFailure failure = sqlite_failure(connection.get(), opened);
        return fail(database_failure("failed to open SQLite database", "database.open", failure,
                                     shows_damage(failure)));
    }
    sqlite3_extended_result_codes(connection.get(), 1);
    if (const int rc = sqlite3_busy_timeout(connection.get(), kDatabaseBusyTimeoutMs); rc != SQLITE_OK) {
        const SqliteFailure failure = sqlite_failure(connection.get(), rc);
        return fail(database_failure("failed to open SQLite database", "database.open", failure, false));
    }

    // The integrity check reads the first row only; a healthy file answers exactly "ok".
    {
        auto answer = [&]() -> SqliteResult<std::string> {
            auto row = query_first_row(connection.get(), "PRAGMA integrity_check");
            if (!row.ok()) {
                return std::move(row).failure();
            }
            if (!row.value()) {
                return fail(SqliteFailure{SQLITE_ERROR, "integrity check returned no row"});
            }
            return row.value()->column_text(0);
        }();
        if (!answer.ok()) {
            return fail(database_failure("failed to run database integrity check", "database.integrity",
                                         answer.error(), shows_damage(answer.error())));
        }
        if (answer.value() != "ok") {
            return fail(OpenFailure{
                database_error("database integrity check failed; preserve the damaged file before recreating it",
                               "database.integrity"),
                true});
        }
    }

    ZORVEK_TRY(migrate_checked(connection.get()));
    return connection;
}

std::string backup_file_name(const std::filesystem::path& database_path, std::string_view now_text) {
    std::string name = database_path.filename().native();
    if (name.empty() || !is_valid_utf8(name)) {
        name = "launcher.sqlite3";
    }
    name += ".corrupt-";
    for (const char c : now_text) {
        if (c != '-' && c != '.' && c != ':') {
            name.push_back(c);
        }
    }
    name += ".bak";
    return name;
}

}  // namespace

LauncherError database_error(std::string_view diagnostic, std::string_view operation) {
    return new_launcher_error(ErrorKind::Database, kDatabaseUserMessage, diagnostic, false, operation);
}

LauncherError database_error(std::string_view diagnostic, std::string_view operation, const SqliteFailure& failure) {
    return with_source_message(database_error(diagnostic, operation), failure.message);
}

CoreResult<void> execute_table_statement(sqlite3* connection, std::string_view sql,
                                         std::initializer_list<SqliteValue> values, std::string_view diagnostic,
                                         std::string_view operation) {
    if (auto executed = execute_statement(connection, sql, values); !executed.ok()) {
        return fail(database_error(diagnostic, operation, executed.error()));
    }
    return {};
}

std::filesystem::path corrupt_database_backup_path(const std::filesystem::path& database_path,
                                                   std::string_view now_text) {
    std::filesystem::path backup = database_path;
    backup.replace_filename(backup_file_name(database_path, now_text));
    return backup;
}

CoreResult<void> migrate_database(sqlite3* connection) {
    auto migrated = migrate_checked(connection);
    if (!migrated.ok()) {
        return fail(std::move(migrated).error().error);
    }
    return {};
}

CoreResult<SqliteConnection> open_database(const std::filesystem::path& path) {
    auto opened = open_checked(path);
    if (!opened.ok()) {
        return fail(std::move(opened).error().error);
    }
    return std::move(opened).value();
}

CoreResult<OpenedDatabase> open_database_with_recovery(const std::filesystem::path& path) {
    return open_database_with_recovery(path, contract::now_utc_rfc3339());
}

CoreResult<OpenedDatabase> open_database_with_recovery(const std::filesystem::path& path, std::string_view now_text) {
    // A missing folder is no damage: it is made first, so that the open creates a fresh file in it. The
    // recovery below relies on it too (the backup goes beside the database file).
    ZORVEK_TRY(create_database_folder(path));

    auto first = open_checked(path);
    if (first.ok()) {
        return OpenedDatabase{std::move(first).value(), std::nullopt};
    }
    // Only a file that shows damage is set aside. Every other failure (a MIGRATION error, a busy or locked
    // file, an I/O error) is returned as it is and the file stays untouched.
    if (!first.error().damaged) {
        return fail(std::move(first).error().error);
    }

    const std::filesystem::path backup = corrupt_database_backup_path(path, now_text);
    std::error_code status_code;
    const auto status = std::filesystem::symlink_status(path, status_code);
    if (!status_code && std::filesystem::exists(status)) {
        // The checked copy writes a new file beside the backup's name and renames it over that name, so a
        // link planted there is replaced rather than written through, and a copy that fails part way
        // (a full disk) leaves no partial backup behind to eat the space that is already short.
        auto copied = copy_file_checked(path, backup);
        if (!copied.ok()) {
            const LauncherError& cause = copied.error();
            return fail(with_source_message(
                new_launcher_error(ErrorKind::Filesystem, kFilesystemUserMessage,
                                   "failed to preserve corrupted database " + display_path(backup), false,
                                   "database.recover"),
                cause.source_message.value_or(cause.diagnostic_message)));
        }
        std::error_code code;
        std::filesystem::remove(path, code);
        if (code) {
            return fail(filesystem_error("failed to replace corrupted database " + display_path(path), code));
        }
    }

    auto fresh = open_database(path);
    if (!fresh.ok()) {
        return std::move(fresh).failure();
    }
    return OpenedDatabase{std::move(fresh).value(), backup};
}

namespace {

// A stored text read back through its value type's rule; a refusal is a DATABASE error of operation
// `database.map` with the rule's error text as source message.
template <class Value>
CoreResult<Value> parse_stored(std::string text, std::string_view diagnostic) {
    auto parsed = Value::from_string(std::move(text));
    if (!parsed.ok()) {
        return fail(with_source_message(database_error(diagnostic, "database.map"),
                                        contract::format_contract_error(parsed.error())));
    }
    return std::move(parsed).value();
}

// An optional stored text: NULL stays absent, a text is checked by `parse`.
template <class Value, class Parse>
CoreResult<std::optional<Value>> parse_optional_stored(std::optional<std::string> text, Parse parse) {
    if (!text) {
        return std::optional<Value>();
    }
    auto parsed = parse(std::move(*text));
    if (!parsed.ok()) {
        return std::move(parsed).failure();
    }
    return std::optional<Value>(std::move(parsed).value());
}

}  // namespace

CoreResult<contract::SemanticVersion> parse_stored_version(std::string text) {
    return parse_stored<contract::SemanticVersion>(std::move(text), "stored semantic version is invalid");
}

CoreResult<contract::Sha256Hex> parse_stored_sha256(std::string text) {
    return parse_stored<contract::Sha256Hex>(std::move(text), "stored SHA-256 digest is invalid");
}

CoreResult<contract::UtcTimestamp> parse_stored_timestamp(std::string text) {
    return parse_stored<contract::UtcTimestamp>(std::move(text), "stored UTC timestamp is invalid");
}

CoreResult<contract::ManagedPath> parse_stored_managed_path(std::string text) {
    return parse_stored<contract::ManagedPath>(std::move(text), "stored managed path is invalid");
}

CoreResult<std::optional<contract::SemanticVersion>> parse_optional_stored_version(std::optional<std::string> text) {
    return parse_optional_stored<contract::SemanticVersion>(std::move(text), parse_stored_version);
}

CoreResult<std::optional<contract::UtcTimestamp>> parse_optional_stored_timestamp(std::optional<std::string> text) {
    return parse_optional_stored<contract::UtcTimestamp>(std::move(text), parse_stored_timestamp);
}

CoreResult<std::int64_t> u64_to_sqlite_integer(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail(database_error("numeric value is too large for SQLite", "database.convert"));
    }
    return static_cast<std::int64_t>(value);
}

CoreResult<std::uint64_t> sqlite_integer_to_u64(std::int64_t value) {
    if (value < 0) {
        return fail(database_error("stored numeric value cannot be negative", "database.convert"));
    }
    return static_cast<std::uint64_t>(value);
}

}  // namespace zorvek::core
