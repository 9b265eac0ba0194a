// Rows of the update and repair histories that no operation will finish any more.
#include "history_common.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

// One statement a history table, with the diagnostic and operation of its failure.
struct UnfinishedRowsStatement {
    std::string_view sql;
    std::string_view diagnostic;
    std::string_view operation;
};

constexpr UnfinishedRowsStatement kFailUnfinishedRows[] = {
    {"UPDATE update_history SET status = 'failed', finished_at_utc = ?1, error_kind = ?2, error_message = ?3 "
     "WHERE status = 'started'",
     "failed to finish unfinished update history", "update_history.finish"},
    {"UPDATE repair_history SET status = 'failed', finished_at_utc = ?1, error_kind = ?2, error_message = ?3 "
     "WHERE status = 'started'",
     "failed to finish unfinished repair history", "repair_history.finish"},
};

// An apply row still "started" whose release is the installed one, recorded as installed after the row
// began: the apply committed and ended before it could finish its row. The times are compared as instants
// (julianday), since the stored texts drop the trailing zeros of their fractions; a time that does not
// parse matches nothing. The counters are set when given (?2, ?3) and kept otherwise.
constexpr std::string_view kFinishCommittedApplies =
    "UPDATE update_history SET status = 'applied', finished_at_utc = ?1, error_kind = NULL, error_message = NULL, "
    "bytes_downloaded = COALESCE(?2, bytes_downloaded), files_changed = COALESCE(?3, files_changed) "
    "WHERE status = 'started' AND operation = 'apply' AND EXISTS (SELECT 1 FROM installed_release AS installed "
    "WHERE installed.id = 1 AND installed.version = update_history.to_version "
    "AND julianday(update_history.started_at_utc) <= julianday(installed.updated_at_utc))";

}  // namespace

CoreResult<void> LauncherDatabase::finish_committed_applies(std::optional<AppliedCounts> counts) const {
    auto finish = detail::history_finish(nullptr, counts ? counts->bytes_downloaded : 0,
                                         counts ? counts->files_changed : 0);
    if (!finish.ok()) return std::move(finish).failure();
    const SqliteValue bytes = counts ? SqliteValue(finish->counters.first) : SqliteValue(nullptr);
    const SqliteValue files = counts ? SqliteValue(finish->counters.second) : SqliteValue(nullptr);
    return execute_table_statement(connection_, kFinishCommittedApplies, {finish->finished_at_utc, bytes, files},
                                   "failed to finish committed applies in update history", "update_history.finish");
}

CoreResult<void> LauncherDatabase::fail_unfinished_history(const LauncherError& error) const {
    ZORVEK_TRY(finish_committed_applies(std::nullopt));
    auto finish = detail::history_finish(&error, 0, 0);
    if (!finish.ok()) return std::move(finish).failure();
    for (const auto& statement : kFailUnfinishedRows) {
        ZORVEK_TRY(execute_table_statement(
            connection_, statement.sql,
            {finish->finished_at_utc, text_or_null(finish->error_kind), text_or_null(finish->error_message)},
            statement.diagnostic, statement.operation));
    }
    return {};
}

}  // namespace zorvek::core
