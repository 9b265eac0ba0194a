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

}  // namespace

CoreResult<void> LauncherDatabase::fail_unfinished_history(const LauncherError& error) const {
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
