/*
 * Records repair runs in the repair_history table of the launcher database. A run starts as a
 * record from new_repair_history_record with a fresh id, status started, the current time and zero
 * counters; insert_repair_history stores it, and finish_repair_history later sets that id's
 * status, finish time, counters and error columns in one UPDATE. list_repair_history returns all
 * rows by start time, each read by read_row and checked by map_row, with counters converted
 * between unsigned and signed by the shared history helpers.
 */
#include <utility>

#include "history_common.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

// Values bind to ?1 through ?9 in the order insert_repair_history lists them.
constexpr std::string_view kInsertRepairHistory =
    "INSERT INTO repair_history( id, release_version, status, started_at_utc, finished_at_utc, files_checked, "
    "files_repaired, error_kind, error_message ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// Unlike the update history's finish, the counters come before the error columns here.
constexpr std::string_view kFinishRepairHistory =
    "UPDATE repair_history SET status = ?2, finished_at_utc = ?3, files_checked = ?4, files_repaired = ?5, "
    "error_kind = ?6, error_message = ?7 WHERE id = ?1";

// Rows order by the stored text of started_at_utc; rows with equal start text have no fixed order.
constexpr std::string_view kSelectRepairHistory =
    "SELECT id, release_version, status, started_at_utc, finished_at_utc, files_checked, files_repaired, "
    "error_kind, error_message FROM repair_history ORDER BY started_at_utc ASC";

constexpr ListErrors kListErrors{
    "failed to list repair history",
    "failed to query repair history",
    "failed to map repair history row",
    "repair_history.list",
};

// The stored columns of one row, as read before they are checked.
struct RepairHistoryRow {
    std::string id;
    // NULL when the run was started without a release version.
    std::optional<std::string> release_version;
    std::string status;
    std::string started_at_utc;
    std::optional<std::string> finished_at_utc;
    // Signed as stored; map_row rejects a negative value.
    std::int64_t files_checked = 0;
    std::int64_t files_repaired = 0;
    std::optional<std::string> error_kind;
    std::optional<std::string> error_message;
};

// Reads the nine columns in SELECT order; the first that can't be read ends the row.
SqliteResult<RepairHistoryRow> read_row(const SqliteStatement& statement) {
    RepairHistoryRow row;
    ZORVEK_TRY(statement.read_column(0, row.id));
    ZORVEK_TRY(statement.read_column(1, row.release_version));
    ZORVEK_TRY(statement.read_column(2, row.status));
    ZORVEK_TRY(statement.read_column(3, row.started_at_utc));
    ZORVEK_TRY(statement.read_column(4, row.finished_at_utc));
    ZORVEK_TRY(statement.read_column(5, row.files_checked));
    ZORVEK_TRY(statement.read_column(6, row.files_repaired));
    ZORVEK_TRY(statement.read_column(7, row.error_kind));
    ZORVEK_TRY(statement.read_column(8, row.error_message));
    return row;
}

// Only the version, timestamps and counters are checked; id, status and error texts pass through
// as stored. E.g. files_checked of -3 fails in counters_from_sqlite after both timestamps have
// parsed.
CoreResult<RepairHistoryRecord> map_row(RepairHistoryRow row) {
    auto release_version = parse_optional_stored_version(std::move(row.release_version));
    if (!release_version.ok()) return std::move(release_version).failure();
    auto started_at = parse_stored_timestamp(std::move(row.started_at_utc));
    if (!started_at.ok()) return std::move(started_at).failure();
    auto finished_at = parse_optional_stored_timestamp(std::move(row.finished_at_utc));
    if (!finished_at.ok()) return std::move(finished_at).failure();
    auto counters = detail::counters_from_sqlite(row.files_checked, row.files_repaired);
    if (!counters.ok()) return std::move(counters).failure();
    return RepairHistoryRecord{
        std::move(row.id),
        std::move(release_version).value(),
        std::move(row.status),
        std::move(started_at).value(),
        std::move(finished_at).value(),
        counters->first,
        counters->second,
        std::move(row.error_kind),
        std::move(row.error_message),
    };
}

}  // namespace

// The id is a new UUID v4 and the start time comes from history_start_time; the finish columns
// stay empty until finish_repair_history.
RepairHistoryRecord new_repair_history_record(std::optional<contract::SemanticVersion> release_version) {
    return RepairHistoryRecord{
        contract::new_uuid_v4(),
        std::move(release_version),
        "started",
        detail::history_start_time(),
        std::nullopt,
        0,
        0,
        std::nullopt,
        std::nullopt,
    };
}

CoreResult<void> LauncherDatabase::insert_repair_history(const RepairHistoryRecord& record) const {
    // Counters are converted before anything is written, so one above the signed 64-bit maximum
    // inserts no row.
    auto counters = detail::counters_to_sqlite(record.files_checked, record.files_repaired);
    if (!counters.ok()) return std::move(counters).failure();
    return execute_table_statement(connection_, kInsertRepairHistory,
                                   {
                                       record.id,
                                       stored_text_or_null(record.release_version),
                                       record.status,
                                       record.started_at_utc.as_str(),
                                       stored_text_or_null(record.finished_at_utc),
                                       counters->first,
                                       counters->second,
                                       text_or_null(record.error_kind),
                                       text_or_null(record.error_message),
                                   },
                                   "failed to insert repair history", "repair_history.insert");
}

CoreResult<void> LauncherDatabase::finish_repair_history(std::string_view id, std::string_view status,
                                                         const LauncherError* error, std::uint64_t files_checked,
                                                         std::uint64_t files_repaired) const {
    // Reads the clock and converts the counters; a counter too large fails before the UPDATE runs.
    // A null error leaves both error columns NULL; otherwise they get the kind's code and the user
    // message.
    auto finish = detail::history_finish(error, files_checked, files_repaired);
    if (!finish.ok()) return std::move(finish).failure();
    // id and status bind to ?1 and ?2, then the finish values in the order of this table's SET
    // list.
    return execute_table_statement(connection_, kFinishRepairHistory,
                                   {
                                       id,
                                       status,
                                       finish->finished_at_utc,
                                       finish->counters.first,
                                       finish->counters.second,
                                       text_or_null(finish->error_kind),
                                       text_or_null(finish->error_message),
                                   },
                                   "failed to finish repair history", "repair_history.finish");
}

CoreResult<std::vector<RepairHistoryRecord>> LauncherDatabase::list_repair_history() const {
    return list_table_rows<RepairHistoryRecord>(connection_, kSelectRepairHistory, kListErrors, read_row, map_row);
}

}  // namespace zorvek::core
