#pragma once

// Shared fixtures of the database tests: a mkdtemp folder per test, a migrated database file in it,
// and raw SQLite access for planting rows, triggers and locks that the launcher itself never makes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "zorvek/core/database.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "launcher_error_expect.hpp"

namespace zorvek::core::db_test {

// A plain connection of its own, as another process would hold one.
inline SqliteConnection raw_connection(const std::filesystem::path& path) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteConnection connection(handle);
    EXPECT_EQ(rc, SQLITE_OK) << (handle ? sqlite3_errmsg(handle) : "no handle");
    return connection;
}

inline void exec(sqlite3* connection, const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}

inline std::int64_t query_int(sqlite3* connection, const std::string& sql) {
    auto statement = prepare_statement(connection, sql);
    EXPECT_TRUE(statement.ok()) << sql << ": " << (statement.ok() ? "" : statement.error().message);
    if (!statement.ok()) {
        return -1;
    }
    auto row = statement->step();
    EXPECT_TRUE(row.ok() && row.value()) << sql;
    return sqlite3_column_int64(statement->get(), 0);
}

// The first column of every row, as text ("NULL" for NULL).
inline std::vector<std::string> query_texts(sqlite3* connection, const std::string& sql) {
    std::vector<std::string> texts;
    auto statement = prepare_statement(connection, sql);
    EXPECT_TRUE(statement.ok()) << sql << ": " << (statement.ok() ? "" : statement.error().message);
    if (!statement.ok()) {
        return texts;
    }
    for (;;) {
        auto row = statement->step();
        EXPECT_TRUE(row.ok()) << sql;
        if (!row.ok() || !row.value()) {
            return texts;
        }
        const unsigned char* text = sqlite3_column_text(statement->get(), 0);
        texts.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
}

// Names of the files in a folder, sorted.
inline std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A test with a freshly opened, migrated database in its own folder.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_database(database_path());
        ASSERT_TRUE(opened.ok()) << opened.error().diagnostic_message;
        connection_ = std::move(opened).value();
    }

    std::filesystem::path database_path() const { return dir_ / "launcher.sqlite3"; }
    sqlite3* connection() const { return connection_.get(); }
    LauncherDatabase database() const { return LauncherDatabase(connection_); }

    zorvek::testing::TempFolder dir_;
    SqliteConnection connection_;
};

inline contract::SemanticVersion version(const char* text) { return contract::SemanticVersion::from_str(text).value(); }
inline contract::Sha256Hex digest(const std::string& text) { return contract::Sha256Hex::from_str(text).value(); }
inline contract::UtcTimestamp timestamp(const char* text) { return contract::UtcTimestamp::from_str(text).value(); }
inline contract::ManagedPath managed_path(const char* text) { return contract::ManagedPath::from_string(text).value(); }

// The same for a DATABASE error of the table operations.
inline void expect_database_error(const LauncherError& error, const std::string& diagnostic,
                                  const std::string& operation) {
    expect_launcher_error(error, ErrorKind::Database, "Local database operation failed.", diagnostic, operation);
}

// A hand edit of stored rows ("column = value, ...") and the DATABASE error that reading them must give.
struct StoredEdit {
    const char* assignment;
    const char* diagnostic;
    const char* operation;
};

// For each edit: applies "UPDATE table SET assignment WHERE where" inside a savepoint, checks that `read`
// (giving a CoreResult) fails with the edit's error, and undoes the edit.
template <class Read>
void expect_edits_refused(sqlite3* connection, const std::string& table, const std::string& where,
                          std::initializer_list<StoredEdit> edits, Read read) {
    for (const StoredEdit& edit : edits) {
        SCOPED_TRACE(edit.assignment);
        exec(connection, "SAVEPOINT edit");
        exec(connection, "UPDATE " + table + " SET " + edit.assignment + " WHERE " + where);
        const auto result = read();
        EXPECT_FALSE(result.ok());
        if (!result.ok()) {
            expect_database_error(result.error(), edit.diagnostic, edit.operation);
        }
        exec(connection, "ROLLBACK TO edit; RELEASE edit");
    }
}

}  // namespace zorvek::core::db_test
