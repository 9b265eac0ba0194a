/*
 * Stores and reads the rows of the update_history table in SQLite. new_update_history_record
 * starts a row with a fresh id, status started and zero counters. insert_update_history writes
 * that row, and finish_update_history later sets the status, finish time, error and counters by
 * id. Rows left started are the ones the unfinished-history statements close. list_update_history
 * reads every row: read_row takes the raw columns and map_row parses them into a record.
 */
#include <utility>

#include "history_common.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

// Eleven numbered parameters in column order; insert_update_history binds its values in the same
// order.
constexpr std::string_view kInsertUpdateHistory =
    "INSERT INTO update_history( id, from_version, to_version, operation, status, started_at_utc, "
    "finished_at_utc, error_kind, error_message, bytes_downloaded, files_changed ) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// ?1 is the id used in the WHERE clause; ?2 to ?7 are bound in order by finish_update_history.
constexpr std::string_view kFinishUpdateHistory =
    "UPDATE update_history SET status = ?2, finished_at_utc = ?3, error_kind = ?4, error_message = ?5, "
    "bytes_downloaded = ?6, files_changed = ?7 WHERE id = ?1";

// The column order here gives the indexes read_row uses, from 0 for id to 10 for files_changed.
constexpr std::string_view kSelectUpdateHistory =
    "SELECT id, from_version, to_version, operation, status, started_at_utc, finished_at_utc, error_kind, "
    "error_message, bytes_downloaded, files_changed FROM update_history ORDER BY started_at_utc ASC";

// Diagnostics and the operation name handed to list_table_rows for failures while listing.
constexpr ListErrors kListErrors{
    "failed to list update history",
    "failed to query update history",
    "failed to map update history row",
    "update_history.list",
};

// The stored columns of one row, as read before they are checked.
struct UpdateHistoryRow {
    std::string id;
    std::optional<std::string> from_version;
    std::optional<std::string> to_version;
    std::string operation;
    std::string status;
    std::string started_at_utc;
    std::optional<std::string> finished_at_utc;
    std::optional<std::string> error_kind;
    std::optional<std::string> error_message;
    // Signed, since the values are read as SQLite integers; map_row converts both counters through
    // counters_from_sqlite.
    std::int64_t bytes_downloaded = 0;
    std::int64_t files_changed = 0;
};

// Each column read returns at its first failure, so no partial row is produced.
SqliteResult<UpdateHistoryRow> read_row(const SqliteStatement& statement) {
    UpdateHistoryRow row;
    ZORVEK_TRY(statement.read_column(0, row.id));
    ZORVEK_TRY(statement.read_column(1, row.from_version));
    ZORVEK_TRY(statement.read_column(2, row.to_version));
    ZORVEK_TRY(statement.read_column(3, row.operation));
    ZORVEK_TRY(statement.read_column(4, row.status));
    ZORVEK_TRY(statement.read_column(5, row.started_at_utc));
    ZORVEK_TRY(statement.read_column(6, row.finished_at_utc));
    ZORVEK_TRY(statement.read_column(7, row.error_kind));
    ZORVEK_TRY(statement.read_column(8, row.error_message));
    ZORVEK_TRY(statement.read_column(9, row.bytes_downloaded));
    ZORVEK_TRY(statement.read_column(10, row.files_changed));
    return row;
}

// Parses versions and timestamps from their stored text and converts the counters; the first value
// that fails makes the whole row fail.
CoreResult<UpdateHistoryRecord> map_row(UpdateHistoryRow row) {
    auto from_version = parse_optional_stored_version(std::move(row.from_version));
    if (!from_version.ok()) return std::move(from_version).failure();
    auto to_version = parse_optional_stored_version(std::move(row.to_version));
    if (!to_version.ok()) return std::move(to_version).failure();
    auto started_at = parse_stored_timestamp(std::move(row.started_at_utc));
    if (!started_at.ok()) return std::move(started_at).failure();
    auto finished_at = parse_optional_stored_timestamp(std::move(row.finished_at_utc));
    if (!finished_at.ok()) return std::move(finished_at).failure();
    auto counters = detail::counters_from_sqlite(row.bytes_downloaded, row.files_changed);
    if (!counters.ok()) return std::move(counters).failure();
    return UpdateHistoryRecord{
        std::move(row.id),
        std::move(from_version).value(),
        std::move(to_version).value(),
        std::move(row.operation),
        std::move(row.status),
        std::move(started_at).value(),
        std::move(finished_at).value(),
        std::move(row.error_kind),
        std::move(row.error_message),
        counters->first,
        counters->second,
    };
}

}  // namespace

// Finish time, error kind and error message start empty and both counters start at 0; status is
// started, the value the unfinished-history statements look for.
UpdateHistoryRecord new_update_history_record(std::string operation,
                                              std::optional<contract::SemanticVersion> from_version,
                                              std::optional<contract::SemanticVersion> to_version) {
    return UpdateHistoryRecord{
        contract::new_uuid_v4(),
        std::move(from_version),
        std::move(to_version),
        std::move(operation),
        "started",
        detail::history_start_time(),
        std::nullopt,
        std::nullopt,
        std::nullopt,
        0,
        0,
    };
}

CoreResult<void> LauncherDatabase::insert_update_history(const UpdateHistoryRecord& record) const {
    // The counters are converted first; if that fails, nothing is written.
    auto counters = detail::counters_to_sqlite(record.bytes_downloaded, record.files_changed);
    if (!counters.ok()) return std::move(counters).failure();
    return execute_table_statement(connection_, kInsertUpdateHistory,
                                   {
                                       record.id,
                                       stored_text_or_null(record.from_version),
                                       stored_text_or_null(record.to_version),
                                       record.operation,
                                       record.status,
                                       record.started_at_utc.as_str(),
                                       stored_text_or_null(record.finished_at_utc),
                                       text_or_null(record.error_kind),
                                       text_or_null(record.error_message),
                                       counters->first,
                                       counters->second,
                                   },
                                   "failed to insert update history", "update_history.insert");
}

CoreResult<void> LauncherDatabase::finish_update_history(std::string_view id, std::string_view status,
                                                         const LauncherError* error, std::uint64_t bytes_downloaded,
                                                         std::uint64_t files_changed) const {
    // history_finish supplies the finish time, the error kind and message taken from error (which
    // may be null), and the converted counters.
    auto finish = detail::history_finish(error, bytes_downloaded, files_changed);
    if (!finish.ok()) return std::move(finish).failure();
    // The error columns come before the counters here (the repair history has them the other way round).
    return execute_table_statement(connection_, kFinishUpdateHistory,
                                   {
                                       id,
                                       status,
                                       finish->finished_at_utc,
                                       text_or_null(finish->error_kind),
                                       text_or_null(finish->error_message),
                                       finish->counters.first,
                                       finish->counters.second,
                                   },
                                   "failed to finish update history", "update_history.finish");
}

// Rows come oldest first, ordered by their stored start-time text; each one passes through
// read_row and then map_row.
CoreResult<std::vector<UpdateHistoryRecord>> LauncherDatabase::list_update_history() const {
    return list_table_rows<UpdateHistoryRecord>(connection_, kSelectUpdateHistory, kListErrors, read_row, map_row);
}

}  // namespace zorvek::core
