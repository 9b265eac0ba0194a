#pragma once

// Shared fixtures of the launcher service's tests: a service over a runtime root in a fresh temp folder,
// the log read back line by line, and raw SQLite access for planting rows the launcher never writes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zorvek/json/reader.hpp"
#include "zorvek/service/launcher_service.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::service::test {

inline LauncherServiceConfig development_config(const std::filesystem::path& root) {
    return LauncherServiceConfig{
        .runtime_paths = core::runtime_paths_from_root(root).value(),
        .public_key = root / "keys" / "dev-public-key.json",
        .launcher_version = "0.1.3",
        .default_settings = core::default_development_settings(),
        .origin_policy = core::development_origin_policy(),
    };
}

inline LauncherService create_service(const std::filesystem::path& root) {
    auto service = LauncherService::create(development_config(root));
    EXPECT_TRUE(service.ok()) << (service.ok() ? "" : core::launcher_error_debug_text(service.error()));
    return std::move(service).value();
}

// One line of the log, without its time.
struct LogLine {
    std::string severity;
    std::string operation;
    std::optional<std::string> operation_id;
    std::optional<std::string> error_code;
    std::optional<std::string> update_version;
    std::string message;

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << line.severity << ' ' << line.operation << " id=" << line.operation_id.value_or("null")
               << " code=" << line.error_code.value_or("null") << " version=" << line.update_version.value_or("null")
               << ' ' << line.message;
}

// Every line of `launcher.log` under `root`, read as the JSON objects they are.
inline std::vector<LogLine> log_lines(const std::filesystem::path& root) {
    std::vector<LogLine> lines;
    const auto path = root / "launcher" / "logs" / "launcher.log";
    if (!std::filesystem::exists(path)) {
        return lines;
    }
    std::istringstream text(zorvek::testing::read_file(path));
    for (std::string raw; std::getline(text, raw);) {
        auto value = json::parse_document(raw);
        EXPECT_TRUE(value.ok()) << raw;
        if (!value.ok()) {
            continue;
        }
        LogLine line;
        for (const auto& member : value->members) {
            const auto optional = [&]() -> std::optional<std::string> {
                if (member.value.kind == json::Kind::Null) {
                    return std::nullopt;
                }
                return member.value.text;
            };
            if (member.key == "severity") line.severity = member.value.text;
            if (member.key == "operation") line.operation = member.value.text;
            if (member.key == "operation_id") line.operation_id = optional();
            if (member.key == "error_code") line.error_code = optional();
            if (member.key == "update_version") line.update_version = optional();
            if (member.key == "message") line.message = member.value.text;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

inline LogLine info(std::string operation, std::string message) {
    return LogLine{"info", std::move(operation), std::nullopt, std::nullopt, std::nullopt, std::move(message)};
}

// Runs SQL on the database file through a connection of its own, as another program would.
inline void exec_sql(const std::filesystem::path& database, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(handle);
}

}  // namespace zorvek::service::test
