/*
 * Checks that update and repair history rows, written to and read back from a fresh SQLite
 * database, become DTOs whose JSON keeps each value and writes each absent one as null. Rows are
 * read back in the order they were inserted. The writers are driven through record_json_text in
 * compact and pretty layout, for one record and for a list. The repair case also finishes a
 * started row with an error and checks which parts of that error reach the DTO.
 */
#include <gtest/gtest.h>

#include <array>

#include "engine_test_support.hpp"
#include "zorvek/core/database.hpp"
#include "zorvek/core/launcher_database.hpp"
#include "zorvek/update/record_json.hpp"
#include "zorvek/update/repair_history_dto.hpp"
#include "zorvek/update/update_history_dto.hpp"

namespace zorvek::update {
namespace {

contract::UtcTimestamp at(const char* text) { return contract::UtcTimestamp::from_str(text).value(); }

TEST(UpdateHistoryDto, RowsReadBackFromTheDatabaseKeepEveryValueAndAbsence) {
    const zorvek::testing::TempFolder temp;
    auto connection = core::open_database(temp / "launcher.sqlite3");
    ASSERT_TRUE(connection.ok());
    const core::LauncherDatabase database(connection.value());

    // Fields follow the JSON keys below: id, from and to versions, operation, status, start,
    // finish, error code, error message, then 1034 bytes downloaded and 0 files changed.
    core::UpdateHistoryRecord finished{"id-1", test::version("1.1.0"), test::version("1.2.0"), "apply", "failed",
                                       at("2025-03-01T10:00:00Z"), at("2025-03-01T10:00:05.25Z"),
                                       std::string("HASH_MISMATCH"), std::string("Downloaded file integrity check failed."),
                                       1034, 0};
    // No from version, finish, error code or message, so each of these must read back as null.
    core::UpdateHistoryRecord running{"id-2", std::nullopt, test::version("1.2.0"), "download", "started",
                                      at("2025-03-01T11:00:00Z"), std::nullopt, std::nullopt, std::nullopt, 0, 0};
    ASSERT_TRUE(database.insert_update_history(finished).ok());
    ASSERT_TRUE(database.insert_update_history(running).ok());
    // The JSON below expects id-1 before id-2, matching the order of insertion.
    auto rows = database.list_update_history();
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);

    std::vector<UpdateHistoryDto> entries;
    for (auto& row : rows.value()) {
        entries.push_back(update_history_dto(std::move(row)));
    }
    // Compact layout has no spaces, and the .25 fraction of the finish time comes back as it was
    // stored.
    EXPECT_EQ(record_json_text(std::span<const UpdateHistoryDto>(entries), json::Layout::Compact,
                               write_update_history_list),
              R"([{"id":"id-1","fromVersion":"1.1.0","toVersion":"1.2.0","operation":"apply","status":"failed",)"
              R"("startedAtUtc":"2025-03-01T10:00:00Z","finishedAtUtc":"2025-03-01T10:00:05.25Z",)"
              R"("errorCode":"HASH_MISMATCH","errorMessage":"Downloaded file integrity check failed.",)"
              R"("bytesDownloaded":1034,"filesChanged":0},)"
              R"({"id":"id-2","fromVersion":null,"toVersion":"1.2.0","operation":"download","status":"started",)"
              R"("startedAtUtc":"2025-03-01T11:00:00Z","finishedAtUtc":null,"errorCode":null,"errorMessage":null,)"
              R"("bytesDownloaded":0,"filesChanged":0}])");
    // Pretty layout puts each key on its own line, indented by two spaces.
    EXPECT_EQ(record_json_text(entries[1], json::Layout::Pretty, write_update_history), R"({
  "id": "id-2",
  "fromVersion": null,
  "toVersion": "1.2.0",
  "operation": "download",
  "status": "started",
  "startedAtUtc": "2025-03-01T11:00:00Z",
  "finishedAtUtc": null,
  "errorCode": null,
  "errorMessage": null,
  "bytesDownloaded": 0,
  "filesChanged": 0
})");
}

TEST(RepairHistoryDto, RowsReadBackFromTheDatabaseKeepEveryValueAndAbsence) {
    const zorvek::testing::TempFolder temp;
    auto connection = core::open_database(temp / "launcher.sqlite3");
    ASSERT_TRUE(connection.ok());
    const core::LauncherDatabase database(connection.value());

    // Fields are id, release version, status, start, finish, 12 files checked and 3 repaired, with
    // no error code or message.
    core::RepairHistoryRecord repaired{"r-1", test::version("1.2.0"), "repaired", at("2025-03-01T10:00:00Z"),
                                       at("2025-03-01T10:01:00Z"), 12, 3, std::nullopt, std::nullopt};
    core::RepairHistoryRecord bare{"r-2", std::nullopt, "started", at("2025-03-02T10:00:00Z"), std::nullopt, 0, 0,
                                   std::nullopt, std::nullopt};
    ASSERT_TRUE(database.insert_repair_history(repaired).ok());
    ASSERT_TRUE(database.insert_repair_history(bare).ok());
    const core::LauncherError no_release = core::new_launcher_error(
        core::ErrorKind::Repair, "No installed game release was found.", "repair requires an installed release", false,
        "repair.release");
    // r-2 had no finish time when it was inserted, and none is given here, so the test later
    // checks only that one is present.
    ASSERT_TRUE(database.finish_repair_history("r-2", "failed", &no_release, 0, 0).ok());
    auto rows = database.list_repair_history();
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    const RepairHistoryDto first = repair_history_dto(rows.value()[0]);
    const RepairHistoryDto second = repair_history_dto(rows.value()[1]);

    EXPECT_EQ(record_json_text(first, json::Layout::Compact, write_repair_history),
              R"({"id":"r-1","releaseVersion":"1.2.0","status":"repaired","startedAtUtc":"2025-03-01T10:00:00Z",)"
              R"("finishedAtUtc":"2025-03-01T10:01:00Z","filesChecked":12,"filesRepaired":3,"errorCode":null,)"
              R"("errorMessage":null})");
    EXPECT_EQ(second.release_version, std::nullopt);
    EXPECT_EQ(second.status, "failed");
    EXPECT_TRUE(second.finished_at_utc.has_value());
    // The code comes from the error kind Repair, and the message is the error's user message, not
    // its diagnostic text.
    EXPECT_EQ(second.error_code, "REPAIR");
    EXPECT_EQ(second.error_message, "No installed game release was found.");
    const std::string pretty = record_json_text(second, json::Layout::Pretty, write_repair_history);
    // Only the text before startedAtUtc is compared, because the finish time later in the record
    // is not fixed by the test.
    EXPECT_EQ(pretty.substr(0, pretty.find("\"startedAtUtc\"")),
              "{\n  \"id\": \"r-2\",\n  \"releaseVersion\": null,\n  \"status\": \"failed\",\n  ");

    const std::array<RepairHistoryDto, 0> none{};
    // An empty list in pretty layout is the bare text [] with no line break inside.
    EXPECT_EQ(record_json_text(std::span<const RepairHistoryDto>(none), json::Layout::Pretty, write_repair_history_list),
              "[]");
}

}  // namespace
}  // namespace zorvek::update
