#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zorvek/common/result.hpp"

namespace zorvek::core {

// A failed SQLite call: the extended result code and the text that describes it.
struct SqliteFailure {
    int code = SQLITE_ERROR;
    std::string message;

    // The primary result code (SQLITE_BUSY, SQLITE_CORRUPT, ...) without its extended bits.
    int primary_code() const noexcept { return code & 0xFF; }
};

template <class T>
using SqliteResult = zorvek::Result<T, SqliteFailure>;

// A value bound to one statement parameter: NULL, a 64-bit integer or a text (SQLite copies it).
using SqliteValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

// A text, or NULL when absent.
inline SqliteValue text_or_null(const std::optional<std::string>& text) {
    if (!text) {
        return nullptr;
    }
    return std::string_view(*text);
}

// Owns one SQLite connection and closes it when dropped. Move-only.
class SqliteConnection {
public:
    SqliteConnection() noexcept = default;
    explicit SqliteConnection(sqlite3* handle) noexcept : handle_(handle) {}
    ~SqliteConnection() { close(); }
    SqliteConnection(SqliteConnection&& other) noexcept : handle_(other.release()) {}
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    sqlite3* release() noexcept;
    // Closes the connection now; statements still open on it are finalized by SQLite when they go.
    void close() noexcept;

private:
    sqlite3* handle_ = nullptr;
};

// Owns one prepared statement and finalizes it when dropped. Move-only.
class SqliteStatement {
public:
    SqliteStatement() noexcept = default;
    explicit SqliteStatement(sqlite3_stmt* handle) noexcept : handle_(handle) {}
    ~SqliteStatement() { finalize(); }
    SqliteStatement(SqliteStatement&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* get() const noexcept { return handle_; }
    void finalize() noexcept;

    // Binds `values` to ?1, ?2, ... in order; the statement must expect exactly that many parameters.
    SqliteResult<void> bind_all(std::initializer_list<SqliteValue> values);
    // Readies a statement that takes no parameters for its first step; fails when it expects some.
    SqliteResult<void> start_without_parameters() { return bind_all({}); }
    // Runs the statement to its next row: true when a row is there, false when it is done.
    SqliteResult<bool> step();
    // Runs a statement that returns no rows to its end.
    SqliteResult<void> run_to_end();

    // Column readers (0-based). A value of another storage class, a NULL where a value is required or
    // text that is not valid UTF-8 is a failure with a message of its own.
    SqliteResult<std::string> column_text(int index) const;
    SqliteResult<std::optional<std::string>> column_optional_text(int index) const;
    SqliteResult<std::int64_t> column_int64(int index) const;

    // The same readers storing into `out`, for reading the columns of a row one after another.
    SqliteResult<void> read_column(int index, std::string& out) const;
    SqliteResult<void> read_column(int index, std::optional<std::string>& out) const;
    SqliteResult<void> read_column(int index, std::int64_t& out) const;

private:
    SqliteFailure failure_from_connection(int code) const;
    // Binds parameter `?index` (1-based).
    SqliteResult<void> bind(int index, const SqliteValue& value);

    sqlite3_stmt* handle_ = nullptr;
};

// The failure of the last call on `connection` that returned `code`.
SqliteFailure sqlite_failure(sqlite3* connection, int code);

// Prepares one statement from a fixed text.
SqliteResult<SqliteStatement> prepare_statement(sqlite3* connection, std::string_view sql);

// Prepares one statement, binds `values` to ?1, ?2, ... in order and runs it to its end.
SqliteResult<void> execute_statement(sqlite3* connection, std::string_view sql,
                                     std::initializer_list<SqliteValue> values);

// Prepares one statement, binds `values` in order and steps it once: the statement standing on its first row,
// or absent when there is none. Only the first row is looked at.
SqliteResult<std::optional<SqliteStatement>> query_first_row(sqlite3* connection, std::string_view sql,
                                                             std::initializer_list<SqliteValue> values = {});

// Runs one or more statements without parameters (sqlite3_exec).
SqliteResult<void> execute_batch(sqlite3* connection, const char* sql);

// True while the connection is inside an explicit transaction.
bool in_transaction(sqlite3* connection) noexcept;

// Runs ROLLBACK when the connection is inside a transaction; its outcome is not reported.
void rollback_if_in_transaction(sqlite3* connection) noexcept;

}  // namespace zorvek::core
