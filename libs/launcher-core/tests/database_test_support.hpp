#pragma once

// Shared fixtures of the database tests: a mkdtemp folder per test, a migrated database file in it,
// and raw SQLite access for planting rows, triggers and locks that the launcher itself never makes.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/core/database.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core::db_test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvek-db-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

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

    TempDir dir_;
    SqliteConnection connection_;
};

inline contract::SemanticVersion version(const char* text) { return contract::SemanticVersion::from_str(text).value(); }
inline contract::Sha256Hex digest(const std::string& text) { return contract::Sha256Hex::from_str(text).value(); }
inline contract::UtcTimestamp timestamp(const char* text) { return contract::UtcTimestamp::from_str(text).value(); }
inline contract::ManagedPath managed_path(const char* text) { return contract::ManagedPath::from_string(text).value(); }

// Checks the fixed parts of a DATABASE error of the table operations.
inline void expect_database_error(const LauncherError& error, const std::string& diagnostic,
                                  const std::string& operation) {
    EXPECT_EQ(error.kind, ErrorKind::Database);
    EXPECT_EQ(error.user_message, "Local database operation failed.");
    EXPECT_EQ(error.diagnostic_message, diagnostic);
    EXPECT_EQ(error.operation, operation);
    EXPECT_FALSE(error.retryable);
    EXPECT_FALSE(error.event_id.has_value());
}

}  // namespace zorvek::core::db_test
