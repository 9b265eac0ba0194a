/*
 * Exercises the update and repair history tables through the database's public calls. Records are
 * built in memory by the new_*_history_record factories, stored with insert_*, closed with
 * finish_* and read back with list_*. Raw SQL on the test connection is used both to inspect
 * stored columns and to plant rows the API would not write. Each failing write is followed by a
 * listing that shows no row changed. The cleanup calls fail_unfinished_history and
 * finish_committed_applies are checked against a planted installed_release row.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "database_test_support.hpp"

namespace zorvek::core {
namespace {

using db_test::exec;
using db_test::expect_database_error;
using db_test::query_int;
using db_test::query_texts;
using db_test::version;

// The largest signed 64-bit integer, which is the most an SQLite INTEGER column can hold; counters
// at this value must round-trip unchanged.
constexpr std::uint64_t kLargestStored = 9223372036854775807ull;
// One past the SQLite integer limit; every counter set to this value must be refused before
// anything is written.
constexpr std::uint64_t kTooLarge = 9223372036854775808ull;

// Checks the canonical 36-character UUID text: hyphens at indices 8, 13, 18 and 23, lowercase hex
// everywhere else, version character 4 at index 14, and a variant character of 8, 9, a or b at
// index 19; uppercase hex fails.
void expect_uuid_v4(const std::string& id) {
    // Asserting the length first stops the loop and the fixed indices below from reading past a
    // short string.
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-') << id;
        } else {
            EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
        }
    }
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
}

// The error used to finish rows as failed. Only its kind (stored as HASH_MISMATCH) and its first,
// user-facing message are expected in the stored error columns; the diagnostic text is not.
LauncherError hash_mismatch() {
    return new_launcher_error(ErrorKind::HashMismatch, "Downloaded file failed verification.",
                              "sha256 of game.pak differs from the manifest", false, "update.verify");
}

using UpdateHistoryTest = db_test::DatabaseTest;

// A new record lives only in memory: it starts as "started" with zero counters and no finish time
// or error, and the final count shows that building records writes no row. Sixty-four fresh
// records give 64 distinct ids.
TEST_F(UpdateHistoryTest, NewRecordIsStartedWithAFreshId) {
    const auto record = new_update_history_record("download", version("1.0.0"), std::nullopt);
    expect_uuid_v4(record.id);
    EXPECT_EQ(record.operation, "download");
    EXPECT_EQ(record.status, "started");
    EXPECT_EQ(record.from_version, version("1.0.0"));
    EXPECT_FALSE(record.to_version.has_value());
    EXPECT_FALSE(record.finished_at_utc.has_value());
    EXPECT_FALSE(record.error_kind.has_value());
    EXPECT_FALSE(record.error_message.has_value());
    EXPECT_EQ(record.bytes_downloaded, 0u);
    EXPECT_EQ(record.files_changed, 0u);
    std::set<std::string> ids;
    for (int i = 0; i < 64; ++i) {
        ids.insert(new_update_history_record("apply", std::nullopt, std::nullopt).id);
    }
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM update_history"), 0);
}

TEST_F(UpdateHistoryTest, InsertFinishAndListRoundTrip) {
    auto unfinished = new_update_history_record("download", version("1.0.0"), version("1.1.0-rc.1"));
    auto record = new_update_history_record("apply", std::nullopt, version("1.1.0"));
    // The largest storable value must survive both the insert and the later finish unchanged.
    record.bytes_downloaded = kLargestStored;
    ASSERT_TRUE(database().insert_update_history(unfinished).ok());
    ASSERT_TRUE(database().insert_update_history(record).ok());

    const LauncherError error = hash_mismatch();
    // Finishing with an error stores the error kind's stored name, the error's user message and
    // the given counters on the one row whose id matches.
    ASSERT_TRUE(database().finish_update_history(record.id, "failed", &error, 10, 3).ok());
    EXPECT_EQ(query_texts(connection(), "SELECT status || '|' || error_kind || '|' || error_message || '|' || "
                                        "bytes_downloaded || '|' || files_changed FROM update_history WHERE id = '" +
                                            record.id + "'"),
              std::vector<std::string>{"failed|HASH_MISMATCH|Downloaded file failed verification.|10|3"});

    // A second finish without an error clears the error columns and overwrites the rest.
    ASSERT_TRUE(database().finish_update_history(record.id, "applied", nullptr, kLargestStored, 4).ok());
    auto listed = database().list_update_history();
    ASSERT_TRUE(listed.ok()) << listed.error().diagnostic_message;
    ASSERT_EQ(listed->size(), 2u);
    // The listing order of these two rows is not asserted here, so each row is picked out by its
    // id.
    const auto& finished = (*listed)[0].id == record.id ? (*listed)[0] : (*listed)[1];
    const auto& started = (*listed)[0].id == record.id ? (*listed)[1] : (*listed)[0];
    EXPECT_EQ(finished.status, "applied");
    EXPECT_TRUE(finished.finished_at_utc.has_value());
    EXPECT_FALSE(finished.error_kind.has_value());
    EXPECT_FALSE(finished.error_message.has_value());
    EXPECT_EQ(finished.bytes_downloaded, kLargestStored);
    EXPECT_EQ(finished.files_changed, 4u);
    // Finishing leaves the start time and the versions as they were inserted.
    EXPECT_EQ(finished.started_at_utc, record.started_at_utc);
    EXPECT_EQ(finished.to_version, version("1.1.0"));
    // The row that was never finished lists back equal to the record as built, so every column
    // round-trips, including the prerelease to_version.
    EXPECT_EQ(started, unfinished);
}

// Finishing an id that has no row is not an error, and it changes nothing.
TEST_F(UpdateHistoryTest, FinishOfAnUnknownIdChangesNothing) {
    auto record = new_update_history_record("download", std::nullopt, std::nullopt);
    ASSERT_TRUE(database().insert_update_history(record).ok());
    ASSERT_TRUE(database().finish_update_history("no-such-id", "failed", nullptr, 1, 1).ok());
    EXPECT_EQ(database().list_update_history().value(), std::vector<UpdateHistoryRecord>{record});
}

// The final listing shows the first record unchanged, so neither the refused duplicate nor the
// oversize inserts and finishes wrote anything.
TEST_F(UpdateHistoryTest, DuplicateIdAndOversizeCountersWriteNothing) {
    auto record = new_update_history_record("download", std::nullopt, version("2.0.0"));
    ASSERT_TRUE(database().insert_update_history(record).ok());

    // Same id with another operation: the store refuses a second row with that id, and the failure
    // is reported as an insert error carrying SQLite's own message.
    auto duplicate = record;
    duplicate.operation = "apply";
    auto inserted = database().insert_update_history(duplicate);
    ASSERT_FALSE(inserted.ok());
    expect_database_error(inserted.error(), "failed to insert update history", "update_history.insert");
    EXPECT_TRUE(inserted.error().source_message.has_value());

    auto oversize = new_update_history_record("download", std::nullopt, std::nullopt);
    // An oversize counter is refused at conversion, under operation database.convert and with no
    // SQLite source message.
    oversize.files_changed = kTooLarge;
    inserted = database().insert_update_history(oversize);
    ASSERT_FALSE(inserted.ok());
    expect_database_error(inserted.error(), "numeric value is too large for SQLite", "database.convert");
    EXPECT_FALSE(inserted.error().source_message.has_value());

    using Counters = std::pair<std::uint64_t, std::uint64_t>;
    // Each counter of finish is converted on its own; either one being too large fails the whole
    // call.
    for (auto [bytes, files] : {Counters{kTooLarge, 0}, Counters{0, kTooLarge}}) {
        auto finished = database().finish_update_history(record.id, "failed", nullptr, bytes, files);
        ASSERT_FALSE(finished.ok());
        expect_database_error(finished.error(), "numeric value is too large for SQLite", "database.convert");
    }
    EXPECT_EQ(database().list_update_history().value(), std::vector<UpdateHistoryRecord>{record});
}

// Rows planted with raw SQL come back in the order of their started_at_utc text, so "09:00:00.5Z"
// comes before "09:30:00Z", which comes before "10:00:00Z". Operation and status are free text and
// read back exactly as stored.
TEST_F(UpdateHistoryTest, ListIsOrderedByStartTextAndChecksEveryRow) {
    exec(connection(),
         "INSERT INTO update_history(id, operation, status, started_at_utc) VALUES "
         "('late', 'whatever op', 'odd status', '2026-03-05T10:00:00Z'), "
         "('early', 'download', 'started', '2026-03-05T09:00:00.5Z'), "
         "('middle', 'apply', 'applied', '2026-03-05T09:30:00Z')");
    auto listed = database().list_update_history();
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> ids;
    for (const auto& record : *listed) {
        ids.push_back(record.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"early", "middle", "late"}));
    EXPECT_EQ(listed->back().operation, "whatever op");
    EXPECT_EQ(listed->back().status, "odd status");

    // Each edit spoils one column of row 'late', and the listing must fail with the given
    // diagnostic and operation. Bad versions and timestamps (including an offset instead of Z)
    // fail in mapping, negative counters fail in conversion, and a value of the wrong storage
    // class (a real number, or a blob for operation) fails the row read itself.
    db_test::expect_edits_refused(
        connection(), "update_history", "id = 'late'",
        {
            {"from_version = '01.0.0'", "stored semantic version is invalid", "database.map"},
            {"to_version = 'latest'", "stored semantic version is invalid", "database.map"},
            {"started_at_utc = '2026-03-05T10:00:00+02:00'", "stored UTC timestamp is invalid", "database.map"},
            {"finished_at_utc = 'later'", "stored UTC timestamp is invalid", "database.map"},
            {"bytes_downloaded = -1", "stored numeric value cannot be negative", "database.convert"},
            {"files_changed = -5", "stored numeric value cannot be negative", "database.convert"},
            {"bytes_downloaded = 1.5", "failed to map update history row", "update_history.list"},
            {"operation = X'00'", "failed to map update history row", "update_history.list"},
        },
        [&] { return database().list_update_history(); });
}

// Rows that no operation will finish any more: an apply whose release is installed since it began is
// "applied", everything else "failed". The start of the apply and the install time are compared as
// instants, though their texts differ in form (a whole second against a fraction that sorts before it).
TEST_F(UpdateHistoryTest, UnfinishedRowsAreFinishedAsTheInstalledReleaseSays) {
    // One installed release at version 2.0.0, last updated at 10:00:05.25Z, which is the instant
    // the apply rows below are measured against.
    exec(connection(),
         "INSERT INTO installed_release(id, product, version, channel, platform, architecture, manifest_sha256, "
         "installed_at_utc, updated_at_utc, executable_path) VALUES (1, 'zorvek-online-game', '2.0.0', 'stable', "
         "'linux', 'x86_64', '" + std::string(64, 'a') + "', '2026-03-05T09:00:00Z', '2026-03-05T10:00:05.25Z', "
         "'bin/game')");
    // Five rows cover each case. 'committed' applies to the installed version and started before
    // its update time. 'later' started after that time. 'other' targets another version.
    // 'download' is not an apply. 'done' is already finished.
    exec(connection(),
         "INSERT INTO update_history(id, from_version, to_version, operation, status, started_at_utc, "
         "bytes_downloaded, files_changed) VALUES "
         "('committed', '1.0.0', '2.0.0', 'apply', 'started', '2026-03-05T10:00:05Z', 7, 3), "
         "('later', '1.0.0', '2.0.0', 'apply', 'started', '2026-03-05T10:00:06Z', 0, 0), "
         "('other', '2.0.0', '3.0.0', 'apply', 'started', '2026-03-05T10:00:01Z', 0, 0), "
         "('download', '1.0.0', '2.0.0', 'download', 'started', '2026-03-05T10:00:00Z', 0, 0), "
         "('done', '1.0.0', '2.0.0', 'apply', 'failed', '2026-03-05T09:59:00Z', 0, 0)");
    // A started repair row, which the same call must also close as failed.
    exec(connection(),
         "INSERT INTO repair_history(id, release_version, status, started_at_utc) VALUES "
         "('repair', '2.0.0', 'started', '2026-03-05T10:00:00Z')");

    ASSERT_TRUE(database().fail_unfinished_history(hash_mismatch()).ok());

    // Expected outcome: 'committed' becomes applied with no error and keeps its counters. The
    // three other started rows fail with the given error kind and get a finish time. 'done' keeps
    // its status and its null finish time.
    EXPECT_EQ(query_texts(connection(),
                          "SELECT id || ' ' || status || ' ' || COALESCE(error_kind, '-') || ' ' || bytes_downloaded "
                          "|| ' ' || files_changed || ' ' || (finished_at_utc IS NOT NULL) FROM update_history "
                          "ORDER BY id"),
              (std::vector<std::string>{"committed applied - 7 3 1", "done failed - 0 0 0", "download failed HASH_MISMATCH 0 0 1",
                                        "later failed HASH_MISMATCH 0 0 1", "other failed HASH_MISMATCH 0 0 1"}));
    EXPECT_EQ(query_texts(connection(), "SELECT status || ' ' || error_kind FROM repair_history"),
              std::vector<std::string>{"failed HASH_MISMATCH"});

    // Nothing installed: no apply can have committed.
    exec(connection(), "DELETE FROM installed_release; "
                       "INSERT INTO update_history(id, to_version, operation, status, started_at_utc) VALUES "
                       "('orphan', '2.0.0', 'apply', 'started', '2026-03-05T10:00:00Z')");
    // With no installed release row, even a started apply to 2.0.0 stays started.
    ASSERT_TRUE(database().finish_committed_applies(AppliedCounts{1, 1}).ok());
    EXPECT_EQ(query_texts(connection(), "SELECT status FROM update_history WHERE id = 'orphan'"),
              std::vector<std::string>{"started"});
}

using RepairHistoryTest = db_test::DatabaseTest;

// A repair record without a version stores SQL NULL rather than text, and it lists back equal to
// the record as built.
TEST_F(RepairHistoryTest, NewRecordWithoutVersionStoresNull) {
    const auto record = new_repair_history_record(std::nullopt);
    expect_uuid_v4(record.id);
    EXPECT_EQ(record.status, "started");
    ASSERT_TRUE(database().insert_repair_history(record).ok());
    EXPECT_EQ(query_texts(connection(), "SELECT ifnull(release_version, 'NULL') FROM repair_history"),
              std::vector<std::string>{"NULL"});
    auto listed = database().list_repair_history();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, std::vector<RepairHistoryRecord>{record});
}

// The two counters land in files_checked and files_repaired in the order passed. A finish without
// an error leaves both error columns NULL and sets a finish time.
TEST_F(RepairHistoryTest, FinishWritesCountersAndErrorColumnsInTheirPlaces) {
    const auto record = new_repair_history_record(version("1.4.0"));
    ASSERT_TRUE(database().insert_repair_history(record).ok());
    ASSERT_TRUE(database().finish_repair_history(record.id, "repaired", nullptr, 12, 3).ok());
    EXPECT_EQ(query_texts(connection(), "SELECT status || '|' || files_checked || '|' || files_repaired || '|' || "
                                        "ifnull(error_kind, 'NULL') || '|' || ifnull(error_message, 'NULL') || '|' || "
                                        "(finished_at_utc IS NOT NULL) FROM repair_history"),
              std::vector<std::string>{"repaired|12|3|NULL|NULL|1"});

    const LauncherError error = new_launcher_error(ErrorKind::Repair, "Repair could not finish.",
                                                   "copy of game.pak failed", false, "repair.copy");
    // A second finish overwrites the first. The largest storable value, passed as the second
    // counter, must land in files_repaired.
    ASSERT_TRUE(database().finish_repair_history(record.id, "failed", &error, 5, kLargestStored).ok());
    auto listed = database().list_repair_history();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    const auto& finished = (*listed)[0];
    EXPECT_EQ(finished.status, "failed");
    EXPECT_EQ(finished.files_checked, 5u);
    EXPECT_EQ(finished.files_repaired, kLargestStored);
    // The error kind is stored by its upper-case name, and the message is the error's user-facing
    // text.
    EXPECT_EQ(finished.error_kind, "REPAIR");
    EXPECT_EQ(finished.error_message, "Repair could not finish.");
    EXPECT_EQ(finished.release_version, version("1.4.0"));
    EXPECT_EQ(finished.started_at_utc, record.started_at_utc);
}

// A finish of an unknown id succeeds without effect, while a duplicate insert and oversize
// counters fail; the final listing shows the single record untouched.
TEST_F(RepairHistoryTest, UnknownIdDuplicateIdAndOversizeCountersChangeNothing) {
    const auto record = new_repair_history_record(version("1.0.0"));
    ASSERT_TRUE(database().insert_repair_history(record).ok());
    ASSERT_TRUE(database().finish_repair_history("missing", "repaired", nullptr, 1, 1).ok());

    auto inserted = database().insert_repair_history(record);
    ASSERT_FALSE(inserted.ok());
    expect_database_error(inserted.error(), "failed to insert repair history", "repair_history.insert");

    auto oversize = new_repair_history_record(std::nullopt);
    oversize.files_checked = kTooLarge;
    inserted = database().insert_repair_history(oversize);
    ASSERT_FALSE(inserted.ok());
    expect_database_error(inserted.error(), "numeric value is too large for SQLite", "database.convert");

    auto finished = database().finish_repair_history(record.id, "repaired", nullptr, 0, kTooLarge);
    ASSERT_FALSE(finished.ok());
    expect_database_error(finished.error(), "numeric value is too large for SQLite", "database.convert");

    EXPECT_EQ(database().list_repair_history().value(), std::vector<RepairHistoryRecord>{record});
}

TEST_F(RepairHistoryTest, StoredRowsAreCheckedWhenListed) {
    const auto record = new_repair_history_record(version("1.0.0"));
    ASSERT_TRUE(database().insert_repair_history(record).ok());
    // Same per-column checks as for update history. A status made from raw bytes by a cast fails
    // the row read itself rather than mapping.
    db_test::expect_edits_refused(
        connection(), "repair_history", "id = '" + record.id + "'",
        {
            {"release_version = '1'", "stored semantic version is invalid", "database.map"},
            {"started_at_utc = '2026-03-05T10:00:00-03:00'", "stored UTC timestamp is invalid", "database.map"},
            {"finished_at_utc = ''", "stored UTC timestamp is invalid", "database.map"},
            {"files_checked = -1", "stored numeric value cannot be negative", "database.convert"},
            {"files_repaired = -1", "stored numeric value cannot be negative", "database.convert"},
            {"status = CAST(X'FF' AS TEXT)", "failed to map repair history row", "repair_history.list"},
        },
        [&] { return database().list_repair_history(); });
}

}  // namespace
}  // namespace zorvek::core
