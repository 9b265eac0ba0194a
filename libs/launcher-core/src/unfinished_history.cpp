// Rows of the update and repair histories that no operation will finish any more.
#include "history_common.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

constexpr std::string_view kFailUnfinishedUpdates =
    "UPDATE update_history SET status = 'failed', finished_at_utc = ?1, error_kind = ?2, error_message = ?3 "
    "WHERE status = 'started'";

constexpr std::string_view kFailUnfinishedRepairs =
    "UPDATE repair_history SET status = 'failed', finished_at_utc = ?1, error_kind = ?2, error_message = ?3 "
    "WHERE status = 'started'";

}  // namespace

CoreResult<void> LauncherDatabase::fail_unfinished_history(const LauncherError& error) const {
    auto finish = detail::history_finish(&error, 0, 0);
    if (!finish.ok()) return std::move(finish).failure();
    ZORVEK_TRY(execute_table_statement(connection_, kFailUnfinishedUpdates,
                                       {finish->finished_at_utc, text_or_null(finish->error_kind),
                                        text_or_null(finish->error_message)},
                                       "failed to finish unfinished update history", "update_history.finish"));
    return execute_table_statement(connection_, kFailUnfinishedRepairs,
                                   {finish->finished_at_utc, text_or_null(finish->error_kind),
                                    text_or_null(finish->error_message)},
                                   "failed to finish unfinished repair history", "repair_history.finish");
}

}  // namespace zorvek::core
