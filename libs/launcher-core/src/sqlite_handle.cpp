/*
 * Wraps sqlite3 connection and statement handles in owning types, and adds helpers that prepare,
 * bind, step and read typed columns. SQLite return codes become SqliteFailure values holding a
 * code and a message. The usual path is prepare_statement, then bind_all with exactly the
 * statement's parameter count. After that come run_to_end, or query_first_row, which hands back
 * the statement positioned on its first row for read_column calls. Column readers insist on the
 * stored type instead of letting SQLite convert, and text must be valid UTF-8.
 */
#include "zorvek/core/sqlite_handle.hpp"

#include <climits>
#include <utility>

#include "zorvek/common/text.hpp"

namespace zorvek::core {

namespace {

std::string_view storage_class_name(int type) noexcept {
    // Names used in mismatch messages; any type code not listed here, including NULL, reads as
    // "NULL".
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

// Example: index 0, actual SQLITE_INTEGER, expected "TEXT" gives "column 0 holds INTEGER where
// TEXT was expected" with SQLITE_MISMATCH.
SqliteFailure column_type_failure(int index, int actual, std::string_view expected) {
    std::string message = "column ";
    message += std::to_string(index);
    message += " holds ";
    message += storage_class_name(actual);
    message += " where ";
    message += expected;
    message += " was expected";
    return SqliteFailure{SQLITE_MISMATCH, std::move(message)};
}


}  // namespace

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    // Without this check, a self-move would close the handle and then take back a null one.
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

// Hands the handle to the caller without closing it.
sqlite3* SqliteConnection::release() noexcept {
    sqlite3* handle = handle_;
    handle_ = nullptr;
    return handle;
}

void SqliteConnection::close() noexcept {
    if (handle_ != nullptr) {
        // close_v2 never refuses: with statements still open it defers the close until they finalize.
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void SqliteStatement::finalize() noexcept {
    if (handle_ != nullptr) {
        // Its return code is ignored.
        sqlite3_finalize(handle_);
        handle_ = nullptr;
    }
}

SqliteFailure SqliteStatement::failure_from_connection(int code) const {
    // The message comes from the connection that owns this statement.
    return sqlite_failure(sqlite3_db_handle(handle_), code);
}

SqliteResult<void> SqliteStatement::bind(int index, const SqliteValue& value) {
    int rc = SQLITE_OK;
    if (const auto* text = std::get_if<std::string_view>(&value)) {
        // sqlite3_bind_text takes an int length, so longer text is refused with SQLITE_TOOBIG
        // before the cast.
        if (text->size() > static_cast<std::size_t>(INT_MAX)) {
            return fail(SqliteFailure{SQLITE_TOOBIG, "text parameter is too large"});
        }
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text need not outlive the
        // bind.
        rc = sqlite3_bind_text(handle_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(handle_, index, *integer);
    } else {
        rc = sqlite3_bind_null(handle_, index);
    }
    if (rc != SQLITE_OK) {
        return fail(failure_from_connection(rc));
    }
    return {};
}

SqliteResult<void> SqliteStatement::bind_all(std::initializer_list<SqliteValue> values) {
    const int expected = sqlite3_bind_parameter_count(handle_);
    // The count must match exactly, and values are bound from index 1 in the order given. Example:
    // kUpsertSetting has three parameters, so passing two fails with "statement expects 3
    // parameters but 2 were given".
    if (static_cast<std::size_t>(expected) != values.size()) {
        return fail(SqliteFailure{SQLITE_RANGE, "statement expects " + std::to_string(expected) +
                                                    " parameters but " + std::to_string(values.size()) +
                                                    " were given"});
    }
    int index = 1;
    for (const SqliteValue& value : values) {
        ZORVEK_TRY(bind(index, value));
        ++index;
    }
    return {};
}

SqliteResult<bool> SqliteStatement::step() {
    // Returns true with a row ready, false once the statement is done, and a failure for any other
    // code.
    const int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    return fail(failure_from_connection(rc));
}

SqliteResult<void> SqliteStatement::run_to_end() {
    // Rows are stepped over and discarded; this suits statements whose output is not read.
    for (;;) {
        auto row = step();
        if (!row.ok()) {
            return std::move(row).failure();
        }
        if (!row.value()) {
            return {};
        }
    }
}

SqliteResult<std::string> SqliteStatement::column_text(int index) const {
    const int type = sqlite3_column_type(handle_, index);
    // The type is checked before fetching, because sqlite3_column_text would otherwise convert an
    // INTEGER or REAL to text.
    if (type != SQLITE_TEXT) {
        return fail(column_type_failure(index, type, "TEXT"));
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
    const int size = sqlite3_column_bytes(handle_, index);
    // A null pointer with a non-zero size is reported with the connection's current error code. A
    // null pointer with size 0 is read as empty text.
    if (bytes == nullptr && size > 0) {
        return fail(failure_from_connection(sqlite3_errcode(sqlite3_db_handle(handle_))));
    }
    std::string text = bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
    if (!is_valid_utf8(text)) {
        std::string message = "column ";
        message += std::to_string(index);
        message += " holds text that is not valid UTF-8";
        return fail(SqliteFailure{SQLITE_MISMATCH, std::move(message)});
    }
    return text;
}

SqliteResult<std::optional<std::string>> SqliteStatement::column_optional_text(int index) const {
    // Only NULL becomes an empty optional; any other non-TEXT type still fails in column_text
    // instead of reading as absent.
    if (sqlite3_column_type(handle_, index) == SQLITE_NULL) {
        return std::optional<std::string>();
    }
    auto text = column_text(index);
    if (!text.ok()) {
        return std::move(text).failure();
    }
    return std::optional<std::string>(std::move(text).value());
}

SqliteResult<std::int64_t> SqliteStatement::column_int64(int index) const {
    const int type = sqlite3_column_type(handle_, index);
    if (type != SQLITE_INTEGER) {
        return fail(column_type_failure(index, type, "INTEGER"));
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(handle_, index));
}

SqliteResult<void> SqliteStatement::read_column(int index, std::string& out) const {
    auto text = column_text(index);
    if (!text.ok()) {
        return std::move(text).failure();
    }
    // out is assigned only when the read succeeds; the same holds for the other two overloads.
    out = std::move(text).value();
    return {};
}

SqliteResult<void> SqliteStatement::read_column(int index, std::optional<std::string>& out) const {
    auto text = column_optional_text(index);
    if (!text.ok()) {
        return std::move(text).failure();
    }
    out = std::move(text).value();
    return {};
}

SqliteResult<void> SqliteStatement::read_column(int index, std::int64_t& out) const {
    auto integer = column_int64(index);
    if (!integer.ok()) {
        return std::move(integer).failure();
    }
    out = integer.value();
    return {};
}

SqliteFailure sqlite_failure(sqlite3* connection, int code) {
    // With no connection there is no per-connection message, so the generic text for the code is
    // used.
    if (connection == nullptr) {
        return SqliteFailure{code, sqlite3_errstr(code)};
    }
    return SqliteFailure{code, sqlite3_errmsg(connection)};
}

SqliteResult<SqliteStatement> prepare_statement(sqlite3* connection, std::string_view sql) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        return fail(SqliteFailure{SQLITE_TOOBIG, "statement text is too large"});
    }
    sqlite3_stmt* handle = nullptr;
    // A null tail pointer means only the first statement in sql is compiled, and any text after it
    // is ignored.
    const int rc = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    // The handle is wrapped before rc is checked, so whatever was prepared is finalized on every
    // failure path.
    SqliteStatement statement(handle);
    if (rc != SQLITE_OK) {
        return fail(sqlite_failure(connection, rc));
    }
    // Text that is empty or holds only comments prepares with OK but yields no handle.
    if (handle == nullptr) {
        return fail(SqliteFailure{SQLITE_MISUSE, "statement text holds no statement"});
    }
    return statement;
}

SqliteResult<void> execute_statement(sqlite3* connection, std::string_view sql,
                                     std::initializer_list<SqliteValue> values) {
    auto statement = prepare_statement(connection, sql);
    if (!statement.ok()) {
        return std::move(statement).failure();
    }
    ZORVEK_TRY(statement->bind_all(values));
    return statement->run_to_end();
}

SqliteResult<std::optional<SqliteStatement>> query_first_row(sqlite3* connection, std::string_view sql,
                                                             std::initializer_list<SqliteValue> values) {
    auto statement = prepare_statement(connection, sql);
    if (!statement.ok()) {
        return std::move(statement).failure();
    }
    ZORVEK_TRY(statement->bind_all(values));
    auto row = statement->step();
    if (!row.ok()) {
        return std::move(row).failure();
    }
    if (!row.value()) {
        return std::optional<SqliteStatement>();
    }
    return std::optional<SqliteStatement>(std::move(statement).value());
}

SqliteResult<void> execute_batch(sqlite3* connection, const char* sql) {
    char* message = nullptr;
    // sqlite3_exec runs every statement in sql in turn. Its message is allocated by SQLite and
    // freed with sqlite3_free on both paths; without one, the generic text for the code is used.
    const int rc = sqlite3_exec(connection, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        SqliteFailure failure{rc, message != nullptr ? std::string(message) : std::string(sqlite3_errstr(rc))};
        sqlite3_free(message);
        return fail(std::move(failure));
    }
    sqlite3_free(message);
    return {};
}

// A zero autocommit flag means a transaction is open on the connection.
bool in_transaction(sqlite3* connection) noexcept { return sqlite3_get_autocommit(connection) == 0; }

void rollback_if_in_transaction(sqlite3* connection) noexcept {
    if (in_transaction(connection)) {
        // The ROLLBACK result is ignored, so this can run on failure paths without raising a
        // second error.
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

}  // namespace zorvek::core
