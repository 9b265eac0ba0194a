#include <utility>

#include "history_common.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

constexpr std::string_view kInsertUpdateHistory =
    "INSERT INTO update_history( id, from_version, to_version, operation, status, started_at_utc, "
    "finished_at_utc, error_kind, error_message, bytes_downloaded, files_changed ) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

constexpr std::string_view kFinishUpdateHistory =
    "UPDATE update_history SET status = ?2, finished_at_utc = ?3, error_kind = ?4, error_message = ?5, "
    "bytes_downloaded = ?6, files_changed = ?7 WHERE id = ?1";

constexpr std::string_view kSelectUpdateHistory =
    "SELECT id, from_version, to_version, operation, status, started_at_utc, finished_at_utc, error_kind, "
    "error_message, bytes_downloaded, files_changed FROM update_history ORDER BY started_at_utc ASC";

constexpr std::string_view kListOperation = "update_history.list";

std::optional<std::string_view> version_text(const std::optional<contract::SemanticVersion>& version) {
    if (!version) {
        return std::nullopt;
    }
    return std::string_view(version->as_str());
}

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
    std::int64_t bytes_downloaded = 0;
    std::int64_t files_changed = 0;
};

SqliteResult<UpdateHistoryRow> read_row(const SqliteStatement& statement) {
    UpdateHistoryRow row;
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
    ZORVEK_TRY(optional_text(1, row.from_version));
    ZORVEK_TRY(optional_text(2, row.to_version));
    ZORVEK_TRY(text(3, row.operation));
    ZORVEK_TRY(text(4, row.status));
    ZORVEK_TRY(text(5, row.started_at_utc));
    ZORVEK_TRY(optional_text(6, row.finished_at_utc));
    ZORVEK_TRY(optional_text(7, row.error_kind));
    ZORVEK_TRY(optional_text(8, row.error_message));
    ZORVEK_TRY(integer(9, row.bytes_downloaded));
    ZORVEK_TRY(integer(10, row.files_changed));
    return row;
}

CoreResult<UpdateHistoryRecord> map_row(UpdateHistoryRow row) {
    auto from_version =
        detail::parse_optional<contract::SemanticVersion>(std::move(row.from_version), parse_stored_version);
    if (!from_version.ok()) return std::move(from_version).failure();
    auto to_version =
        detail::parse_optional<contract::SemanticVersion>(std::move(row.to_version), parse_stored_version);
    if (!to_version.ok()) return std::move(to_version).failure();
    auto started_at = parse_stored_timestamp(std::move(row.started_at_utc));
    if (!started_at.ok()) return std::move(started_at).failure();
    auto finished_at =
        detail::parse_optional<contract::UtcTimestamp>(std::move(row.finished_at_utc), parse_stored_timestamp);
    if (!finished_at.ok()) return std::move(finished_at).failure();
    auto bytes_downloaded = sqlite_integer_to_u64(row.bytes_downloaded);
    if (!bytes_downloaded.ok()) return std::move(bytes_downloaded).failure();
    auto files_changed = sqlite_integer_to_u64(row.files_changed);
    if (!files_changed.ok()) return std::move(files_changed).failure();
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
        bytes_downloaded.value(),
        files_changed.value(),
    };
}

}  // namespace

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
    auto bytes_downloaded = u64_to_sqlite_integer(record.bytes_downloaded);
    if (!bytes_downloaded.ok()) return std::move(bytes_downloaded).failure();
    auto files_changed = u64_to_sqlite_integer(record.files_changed);
    if (!files_changed.ok()) return std::move(files_changed).failure();

    auto inserted = [&]() -> SqliteResult<void> {
        auto statement = prepare_statement(connection_, kInsertUpdateHistory);
        if (!statement.ok()) return std::move(statement).failure();
        ZORVEK_TRY(statement->bind_text(1, record.id));
        ZORVEK_TRY(statement->bind_optional_text(2, version_text(record.from_version)));
        ZORVEK_TRY(statement->bind_optional_text(3, version_text(record.to_version)));
        ZORVEK_TRY(statement->bind_text(4, record.operation));
        ZORVEK_TRY(statement->bind_text(5, record.status));
        ZORVEK_TRY(statement->bind_text(6, record.started_at_utc.as_str()));
        if (record.finished_at_utc) {
            ZORVEK_TRY(statement->bind_text(7, record.finished_at_utc->as_str()));
        } else {
            ZORVEK_TRY(statement->bind_null(7));
        }
        ZORVEK_TRY(statement->bind_optional_text(8, detail::optional_view(record.error_kind)));
        ZORVEK_TRY(statement->bind_optional_text(9, detail::optional_view(record.error_message)));
        ZORVEK_TRY(statement->bind_int64(10, bytes_downloaded.value()));
        ZORVEK_TRY(statement->bind_int64(11, files_changed.value()));
        return statement->run_to_end();
    }();
    if (!inserted.ok()) {
        return fail(database_error("failed to insert update history", "update_history.insert", inserted.error()));
    }
    return {};
}

CoreResult<void> LauncherDatabase::finish_update_history(std::string_view id, std::string_view status,
                                                         const LauncherError* error, std::uint64_t bytes_downloaded,
                                                         std::uint64_t files_changed) const {
    const std::string finished_at_utc = contract::now_utc_rfc3339();
    auto bytes = u64_to_sqlite_integer(bytes_downloaded);
    if (!bytes.ok()) return std::move(bytes).failure();
    auto files = u64_to_sqlite_integer(files_changed);
    if (!files.ok()) return std::move(files).failure();
    const detail::HistoryErrorColumns error_columns = detail::history_error_columns(error);

    auto finished = [&]() -> SqliteResult<void> {
        auto statement = prepare_statement(connection_, kFinishUpdateHistory);
        if (!statement.ok()) return std::move(statement).failure();
        ZORVEK_TRY(statement->bind_text(1, id));
        ZORVEK_TRY(statement->bind_text(2, status));
        ZORVEK_TRY(statement->bind_text(3, finished_at_utc));
        ZORVEK_TRY(statement->bind_optional_text(4, detail::optional_view(error_columns.kind)));
        ZORVEK_TRY(statement->bind_optional_text(5, detail::optional_view(error_columns.message)));
        ZORVEK_TRY(statement->bind_int64(6, bytes.value()));
        ZORVEK_TRY(statement->bind_int64(7, files.value()));
        return statement->run_to_end();
    }();
    if (!finished.ok()) {
        return fail(database_error("failed to finish update history", "update_history.finish", finished.error()));
    }
    return {};
}

CoreResult<std::vector<UpdateHistoryRecord>> LauncherDatabase::list_update_history() const {
    auto statement = prepare_statement(connection_, kSelectUpdateHistory);
    if (!statement.ok()) {
        return fail(database_error("failed to list update history", kListOperation, statement.error()));
    }
    if (auto started = statement->start_without_parameters(); !started.ok()) {
        return fail(database_error("failed to query update history", kListOperation, started.error()));
    }
    std::vector<UpdateHistoryRecord> records;
    for (;;) {
        auto stepped = statement->step();
        if (!stepped.ok()) {
            return fail(database_error("failed to map update history row", kListOperation, stepped.error()));
        }
        if (!stepped.value()) {
            return records;
        }
        auto row = read_row(statement.value());
        if (!row.ok()) {
            return fail(database_error("failed to map update history row", kListOperation, row.error()));
        }
        auto record = map_row(std::move(row).value());
        if (!record.ok()) return std::move(record).failure();
        records.push_back(std::move(record).value());
    }
}

}  // namespace zorvek::core
