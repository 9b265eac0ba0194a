#include <utility>

#include "zorvek/core/database.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

constexpr std::string_view kReplaceOperation = "installed_files.replace_all";
constexpr std::string_view kListOperation = "installed_files.list";

constexpr std::string_view kInsertInstalledFile =
    "INSERT INTO installed_files( path, size_bytes, sha256, executable, installed_at_utc, verified_at_utc, "
    "release_version ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

constexpr std::string_view kSelectInstalledFiles =
    "SELECT path, size_bytes, sha256, executable, installed_at_utc, verified_at_utc, release_version "
    "FROM installed_files ORDER BY path ASC";

SqliteResult<void> insert_installed_file(sqlite3* connection, const InstalledFile& file, std::int64_t size_bytes) {
    auto statement = prepare_statement(connection, kInsertInstalledFile);
    if (!statement.ok()) {
        return std::move(statement).failure();
    }
    ZORVEK_TRY(statement->bind_text(1, file.path.as_str()));
    ZORVEK_TRY(statement->bind_int64(2, size_bytes));
    ZORVEK_TRY(statement->bind_text(3, file.sha256.as_str()));
    ZORVEK_TRY(statement->bind_int64(4, file.executable ? 1 : 0));
    ZORVEK_TRY(statement->bind_text(5, file.installed_at_utc.as_str()));
    if (file.verified_at_utc) {
        ZORVEK_TRY(statement->bind_text(6, file.verified_at_utc->as_str()));
    } else {
        ZORVEK_TRY(statement->bind_null(6));
    }
    ZORVEK_TRY(statement->bind_text(7, file.release_version.as_str()));
    return statement->run_to_end();
}

// The stored columns of one row, as read before they are checked.
struct InstalledFileRow {
    std::string path;
    std::int64_t size_bytes = 0;
    std::string sha256;
    std::int64_t executable = 0;
    std::string installed_at_utc;
    std::optional<std::string> verified_at_utc;
    std::string release_version;
};

SqliteResult<InstalledFileRow> read_row(const SqliteStatement& statement) {
    InstalledFileRow row;
    auto path = statement.column_text(0);
    if (!path.ok()) return std::move(path).failure();
    auto size = statement.column_int64(1);
    if (!size.ok()) return std::move(size).failure();
    auto sha256 = statement.column_text(2);
    if (!sha256.ok()) return std::move(sha256).failure();
    auto executable = statement.column_int64(3);
    if (!executable.ok()) return std::move(executable).failure();
    auto installed_at = statement.column_text(4);
    if (!installed_at.ok()) return std::move(installed_at).failure();
    auto verified_at = statement.column_optional_text(5);
    if (!verified_at.ok()) return std::move(verified_at).failure();
    auto release_version = statement.column_text(6);
    if (!release_version.ok()) return std::move(release_version).failure();
    row.path = std::move(path).value();
    row.size_bytes = size.value();
    row.sha256 = std::move(sha256).value();
    row.executable = executable.value();
    row.installed_at_utc = std::move(installed_at).value();
    row.verified_at_utc = std::move(verified_at).value();
    row.release_version = std::move(release_version).value();
    return row;
}

CoreResult<InstalledFile> map_row(InstalledFileRow row) {
    auto path = parse_stored_managed_path(std::move(row.path));
    if (!path.ok()) return std::move(path).failure();
    auto size = sqlite_integer_to_u64(row.size_bytes);
    if (!size.ok()) return std::move(size).failure();
    auto sha256 = parse_stored_sha256(std::move(row.sha256));
    if (!sha256.ok()) return std::move(sha256).failure();
    auto installed_at = parse_stored_timestamp(std::move(row.installed_at_utc));
    if (!installed_at.ok()) return std::move(installed_at).failure();
    std::optional<contract::UtcTimestamp> verified_at;
    if (row.verified_at_utc) {
        auto parsed = parse_stored_timestamp(std::move(*row.verified_at_utc));
        if (!parsed.ok()) return std::move(parsed).failure();
        verified_at = std::move(parsed).value();
    }
    auto release_version = parse_stored_version(std::move(row.release_version));
    if (!release_version.ok()) return std::move(release_version).failure();
    return InstalledFile{
        std::move(path).value(),   size.value(),
        std::move(sha256).value(), row.executable != 0,
        std::move(installed_at).value(), std::move(verified_at),
        std::move(release_version).value(),
    };
}

}  // namespace

CoreResult<void> LauncherDatabase::replace_installed_files(std::span<const InstalledFile> files) const {
    if (auto begun = execute_batch(connection_, "BEGIN DEFERRED"); !begun.ok()) {
        return fail(database_error("failed to begin installed files transaction", kReplaceOperation, begun.error()));
    }
    // Every failure before the COMMIT rolls the whole replacement back.
    auto abort = [&](LauncherError error) {
        rollback_if_in_transaction(connection_);
        return fail(std::move(error));
    };
    if (auto cleared = execute_batch(connection_, "DELETE FROM installed_files"); !cleared.ok()) {
        return abort(database_error("failed to clear installed files", kReplaceOperation, cleared.error()));
    }
    for (const InstalledFile& file : files) {
        auto size_bytes = u64_to_sqlite_integer(file.size_bytes);
        if (!size_bytes.ok()) {
            return abort(std::move(size_bytes).error());
        }
        if (auto inserted = insert_installed_file(connection_, file, size_bytes.value()); !inserted.ok()) {
            return abort(database_error("failed to insert installed file", kReplaceOperation, inserted.error()));
        }
    }
    if (auto committed = execute_batch(connection_, "COMMIT"); !committed.ok()) {
        return abort(database_error("failed to commit installed files", kReplaceOperation, committed.error()));
    }
    return {};
}

CoreResult<std::vector<InstalledFile>> LauncherDatabase::list_installed_files() const {
    auto statement = prepare_statement(connection_, kSelectInstalledFiles);
    if (!statement.ok()) {
        return fail(database_error("failed to list installed files", kListOperation, statement.error()));
    }
    if (auto started = statement->start_without_parameters(); !started.ok()) {
        return fail(database_error("failed to query installed files", kListOperation, started.error()));
    }
    std::vector<InstalledFile> files;
    for (;;) {
        auto stepped = statement->step();
        if (!stepped.ok()) {
            return fail(database_error("failed to map installed file row", kListOperation, stepped.error()));
        }
        if (!stepped.value()) {
            return files;
        }
        auto row = read_row(statement.value());
        if (!row.ok()) {
            return fail(database_error("failed to map installed file row", kListOperation, row.error()));
        }
        auto file = map_row(std::move(row).value());
        if (!file.ok()) {
            return std::move(file).failure();
        }
        files.push_back(std::move(file).value());
    }
}

}  // namespace zorvek::core
