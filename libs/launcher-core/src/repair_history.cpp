#include <utility>

#include "history_common.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

constexpr std::string_view kInsertRepairHistory =
    "INSERT INTO repair_history( id, release_version, status, started_at_utc, finished_at_utc, files_checked, "
    "files_repaired, error_kind, error_message ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// Unlike the update history's finish, the counters come before the error columns here.
constexpr std::string_view kFinishRepairHistory =
    "UPDATE repair_history SET status = ?2, finished_at_utc = ?3, files_checked = ?4, files_repaired = ?5, "
    "error_kind = ?6, error_message = ?7 WHERE id = ?1";

constexpr std::string_view kSelectRepairHistory =
    "SELECT id, release_version, status, started_at_utc, finished_at_utc, files_checked, files_repaired, "
    "error_kind, error_message FROM repair_history ORDER BY started_at_utc ASC";

constexpr std::string_view kListOperation = "repair_history.list";

// The stored columns of one row, as read before they are checked.
struct RepairHistoryRow {
    std::string id;
    std::optional<std::string> release_version;
    std::string status;
    std::string started_at_utc;
    std::optional<std::string> finished_at_utc;
    std::int64_t files_checked = 0;
    std::int64_t files_repaired = 0;
    std::optional<std::string> error_kind;
    std::optional<std::string> error_message;
};

SqliteResult<RepairHistoryRow> read_row(const SqliteStatement& statement) {
    RepairHistoryRow row;
    auto text = [&](int index, std::string& out) -> SqliteResult<void> {
        auto value = statement.column_text(index);
        if (!value.ok()) return std::move(value).failure();
        out = std::move(value).value();
        return {};
    };
    auto optional_text = [&](int index, std::optional<std::string>& out) -> SqliteResult<void> {
        auto value = statement.column_optional_text(index);
        if (!value.ok()) return std::move(value).failure();
        out = std::move(value).value();
        return {};
    };
    auto integer = [&](int index, std::int64_t& out) -> SqliteResult<void> {
        auto value = statement.column_int64(index);
        if (!value.ok()) return std::move(value).failure();
        out = value.value();
        return {};
    };
    ZORVEK_TRY(text(0, row.id));
    ZORVEK_TRY(optional_text(1, row.release_version));
    ZORVEK_TRY(text(2, row.status));
    ZORVEK_TRY(text(3, row.started_at_utc));
    ZORVEK_TRY(optional_text(4, row.finished_at_utc));
    ZORVEK_TRY(integer(5, row.files_checked));
    ZORVEK_TRY(integer(6, row.files_repaired));
    ZORVEK_TRY(optional_text(7, row.error_kind));
    ZORVEK_TRY(optional_text(8, row.error_message));
    return row;
}

CoreResult<RepairHistoryRecord> map_row(RepairHistoryRow row) {
    auto release_version =
        detail::parse_optional<contract::SemanticVersion>(std::move(row.release_version), parse_stored_version);
    if (!release_version.ok()) return std::move(release_version).failure();
    auto started_at = parse_stored_timestamp(std::move(row.started_at_utc));
    if (!started_at.ok()) return std::move(started_at).failure();
    auto finished_at =
        detail::parse_optional<contract::UtcTimestamp>(std::move(row.finished_at_utc), parse_stored_timestamp);
    if (!finished_at.ok()) return std::move(finished_at).failure();
    auto files_checked = sqlite_integer_to_u64(row.files_checked);
    if (!files_checked.ok()) return std::move(files_checked).failure();
    auto files_repaired = sqlite_integer_to_u64(row.files_repaired);
    if (!files_repaired.ok()) return std::move(files_repaired).failure();
    return RepairHistoryRecord{
        std::move(row.id),
        std::move(release_version).value(),
        std::move(row.status),
        std::move(started_at).value(),
        std::move(finished_at).value(),
        files_checked.value(),
        files_repaired.value(),
        std::move(row.error_kind),
        std::move(row.error_message),
    };
}

}  // namespace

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
    auto files_checked = u64_to_sqlite_integer(record.files_checked);
    if (!files_checked.ok()) return std::move(files_checked).failure();
    auto files_repaired = u64_to_sqlite_integer(record.files_repaired);
    if (!files_repaired.ok()) return std::move(files_repaired).failure();

    auto inserted = [&]() -> SqliteResult<void> {
        auto statement = prepare_statement(connection_, kInsertRepairHistory);
        if (!statement.ok()) return std::move(statement).failure();
        ZORVEK_TRY(statement->bind_text(1, record.id));
        if (record.release_version) {
            ZORVEK_TRY(statement->bind_text(2, record.release_version->as_str()));
        } else {
            ZORVEK_TRY(statement->bind_null(2));
        }
        ZORVEK_TRY(statement->bind_text(3, record.status));
        ZORVEK_TRY(statement->bind_text(4, record.started_at_utc.as_str()));
        if (record.finished_at_utc) {
            ZORVEK_TRY(statement->bind_text(5, record.finished_at_utc->as_str()));
        } else {
            ZORVEK_TRY(statement->bind_null(5));
        }
        ZORVEK_TRY(statement->bind_int64(6, files_checked.value()));
        ZORVEK_TRY(statement->bind_int64(7, files_repaired.value()));
        ZORVEK_TRY(statement->bind_optional_text(8, detail::optional_view(record.error_kind)));
        ZORVEK_TRY(statement->bind_optional_text(9, detail::optional_view(record.error_message)));
        return statement->run_to_end();
    }();
    if (!inserted.ok()) {
        return fail(database_error("failed to insert repair history", "repair_history.insert", inserted.error()));
    }
    return {};
}

CoreResult<void> LauncherDatabase::finish_repair_history(std::string_view id, std::string_view status,
                                                         const LauncherError* error, std::uint64_t files_checked,
                                                         std::uint64_t files_repaired) const {
    const std::string finished_at_utc = contract::now_utc_rfc3339();
    auto checked = u64_to_sqlite_integer(files_checked);
    if (!checked.ok()) return std::move(checked).failure();
    auto repaired = u64_to_sqlite_integer(files_repaired);
    if (!repaired.ok()) return std::move(repaired).failure();
    const detail::HistoryErrorColumns error_columns = detail::history_error_columns(error);

    auto finished = [&]() -> SqliteResult<void> {
        auto statement = prepare_statement(connection_, kFinishRepairHistory);
        if (!statement.ok()) return std::move(statement).failure();
        ZORVEK_TRY(statement->bind_text(1, id));
        ZORVEK_TRY(statement->bind_text(2, status));
        ZORVEK_TRY(statement->bind_text(3, finished_at_utc));
        ZORVEK_TRY(statement->bind_int64(4, checked.value()));
        ZORVEK_TRY(statement->bind_int64(5, repaired.value()));
        ZORVEK_TRY(statement->bind_optional_text(6, detail::optional_view(error_columns.kind)));
        ZORVEK_TRY(statement->bind_optional_text(7, detail::optional_view(error_columns.message)));
        return statement->run_to_end();
    }();
    if (!finished.ok()) {
        return fail(database_error("failed to finish repair history", "repair_history.finish", finished.error()));
    }
    return {};
}

CoreResult<std::vector<RepairHistoryRecord>> LauncherDatabase::list_repair_history() const {
    auto statement = prepare_statement(connection_, kSelectRepairHistory);
    if (!statement.ok()) {
        return fail(database_error("failed to list repair history", kListOperation, statement.error()));
    }
    if (auto started = statement->start_without_parameters(); !started.ok()) {
        return fail(database_error("failed to query repair history", kListOperation, started.error()));
    }
    std::vector<RepairHistoryRecord> records;
    for (;;) {
        auto stepped = statement->step();
        if (!stepped.ok()) {
            return fail(database_error("failed to map repair history row", kListOperation, stepped.error()));
        }
        if (!stepped.value()) {
            return records;
        }
        auto row = read_row(statement.value());
        if (!row.ok()) {
            return fail(database_error("failed to map repair history row", kListOperation, row.error()));
        }
        auto record = map_row(std::move(row).value());
        if (!record.ok()) return std::move(record).failure();
        records.push_back(std::move(record).value());
    }
}

}  // namespace zorvek::core
