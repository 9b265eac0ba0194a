/*
 * Stores and reads the installed_files table of the launcher database. Each write deletes every
 * row and then inserts the given files inside a transaction run by run_in_transaction;
 * replace_install_state also upserts the release row, first, in that same transaction. Both
 * listings run one SELECT ordered by path, read raw columns with read_row and check them with
 * map_row.
 */
#include <utility>

#include "zorvek/core/database.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

constexpr std::string_view kReplaceOperation = "installed_files.replace_all";

constexpr std::string_view kInsertInstalledFile =
    "INSERT INTO installed_files( path, size_bytes, sha256, executable, installed_at_utc, verified_at_utc, "
    "release_version ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

constexpr std::string_view kSelectInstalledFiles =
    "SELECT path, size_bytes, sha256, executable, installed_at_utc, verified_at_utc, release_version "
    "FROM installed_files ORDER BY path ASC";

constexpr TransactionErrors kReplaceTransactionErrors{
    "failed to begin installed files transaction",
    "failed to commit installed files",
    kReplaceOperation,
};

// Used by replace_install_state, whose transaction also writes the release row, so its errors
// carry install.write_state instead of the file table's name.
constexpr TransactionErrors kInstallStateTransactionErrors{
    "failed to begin install state transaction",
    "failed to commit install state",
    "install.write_state",
};

// Shared by both listings, so the size listing's failures also report installed_files.list.
constexpr ListErrors kListErrors{
    "failed to list installed files",
    "failed to query installed files",
    "failed to map installed file row",
    "installed_files.list",
};

// Clears the table and inserts every file in the order given; the first failure ends it.
CoreResult<void> write_installed_files(sqlite3* connection, const InstalledFileRows& files) {
    // Every existing row is removed first, so a file left out of the new set does not survive in
    // the table.
    if (auto cleared = execute_batch(connection, "DELETE FROM installed_files"); !cleared.ok()) {
        return fail(database_error("failed to clear installed files", kReplaceOperation, cleared.error()));
    }
    // Rows come from files.row(index) for index 0 up to count - 1; with a count of 0 the table
    // ends up empty.
    for (std::size_t index = 0; index < files.count; ++index) {
        const InstalledFile file = files.row(index);
        // Sizes are unsigned but SQLite integers are signed: a size above the signed 64-bit
        // maximum fails here and ends the loop.
        auto size_bytes = u64_to_sqlite_integer(file.size_bytes);
        if (!size_bytes.ok()) {
            return std::move(size_bytes).failure();
        }
        // The executable flag is stored as 1 or 0 and a missing verified time as NULL; the values
        // bind to ?1 through ?7 in this order.
        ZORVEK_TRY(execute_table_statement(connection, kInsertInstalledFile,
                                           {
                                               file.path.as_str(),
                                               size_bytes.value(),
                                               file.sha256.as_str(),
                                               std::int64_t{file.executable ? 1 : 0},
                                               file.installed_at_utc.as_str(),
                                               stored_text_or_null(file.verified_at_utc),
                                               file.release_version.as_str(),
                                           },
                                           "failed to insert installed file", kReplaceOperation));
    }
    return {};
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

// Reads the seven columns in SELECT order without checking their contents; the first column that
// can't be read ends the row.
SqliteResult<InstalledFileRow> read_row(const SqliteStatement& statement) {
    InstalledFileRow row;
    ZORVEK_TRY(statement.read_column(0, row.path));
    ZORVEK_TRY(statement.read_column(1, row.size_bytes));
    ZORVEK_TRY(statement.read_column(2, row.sha256));
    ZORVEK_TRY(statement.read_column(3, row.executable));
    ZORVEK_TRY(statement.read_column(4, row.installed_at_utc));
    ZORVEK_TRY(statement.read_column(5, row.verified_at_utc));
    ZORVEK_TRY(statement.read_column(6, row.release_version));
    return row;
}

// Checks values in column order and returns the first failure, e.g. a stored size of -1 fails in
// sqlite_integer_to_u64 before the hash is parsed. Any nonzero executable value maps to true.
CoreResult<InstalledFile> map_row(InstalledFileRow row) {
    auto path = parse_stored_managed_path(std::move(row.path));
    if (!path.ok()) return std::move(path).failure();
    auto size = sqlite_integer_to_u64(row.size_bytes);
    if (!size.ok()) return std::move(size).failure();
    auto sha256 = parse_stored_sha256(std::move(row.sha256));
    if (!sha256.ok()) return std::move(sha256).failure();
    auto installed_at = parse_stored_timestamp(std::move(row.installed_at_utc));
    if (!installed_at.ok()) return std::move(installed_at).failure();
    auto verified_at = parse_optional_stored_timestamp(std::move(row.verified_at_utc));
    if (!verified_at.ok()) return std::move(verified_at).failure();
    auto release_version = parse_stored_version(std::move(row.release_version));
    if (!release_version.ok()) return std::move(release_version).failure();
    return InstalledFile{
        std::move(path).value(),   size.value(),
        std::move(sha256).value(), row.executable != 0,
        std::move(installed_at).value(), std::move(verified_at).value(),
        std::move(release_version).value(),
    };
}

}  // namespace

// The span becomes a row source of files.size() rows, each a copy of files[index]; capturing by
// reference holds because the write ends before this call returns.
CoreResult<void> LauncherDatabase::replace_installed_files(std::span<const InstalledFile> files) const {
    return run_in_transaction(connection_, kReplaceTransactionErrors,
                              [&] {
                                  return write_installed_files(
                                      connection_, {files.size(), [&](std::size_t index) { return files[index]; }});
                              });
}

// The release row is written first; when that fails, the file table is not touched.
CoreResult<void> LauncherDatabase::replace_install_state(const InstalledRelease& release,
                                                        const InstalledFileRows& files) const {
    return run_in_transaction(connection_, kInstallStateTransactionErrors, [&]() -> CoreResult<void> {
        ZORVEK_TRY(upsert_installed_release(release));
        return write_installed_files(connection_, files);
    });
}

CoreResult<std::vector<InstalledFile>> LauncherDatabase::list_installed_files() const {
    return list_table_rows<InstalledFile>(connection_, kSelectInstalledFiles, kListErrors, read_row, map_row);
}

CoreResult<std::vector<InstalledFileSize>> LauncherDatabase::list_installed_file_sizes() const {
    // Runs the full map_row check though only path and size are kept, so a row with a bad hash or
    // timestamp fails here as well.
    const auto map_size = [](InstalledFileRow row) -> CoreResult<InstalledFileSize> {
        auto file = map_row(std::move(row));
        if (!file.ok()) {
            return std::move(file).failure();
        }
        return InstalledFileSize{std::move(file->path), file->size_bytes};
    };
    return list_table_rows<InstalledFileSize>(connection_, kSelectInstalledFiles, kListErrors, read_row, map_size);
}

}  // namespace zorvek::core
