#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zorvek/core/error.hpp"
#include "zorvek/core/installed_files.hpp"
#include "zorvek/core/installed_release.hpp"
#include "zorvek/core/repair_history.hpp"
#include "zorvek/core/sqlite_handle.hpp"
#include "zorvek/core/update_history.hpp"

namespace zorvek::core {

// File rows made one at a time as they are stored: `count` rows, the row at `index` (0 to count - 1, in
// order) made by `row(index)`, so that the rows of a release of many files never lie in memory at once.
struct InstalledFileRows {
    std::size_t count = 0;
    std::function<InstalledFile(std::size_t index)> row;
};

// The counters of an apply row that finishes as "applied".
struct AppliedCounts {
    std::uint64_t bytes_downloaded = 0;
    std::uint64_t files_changed = 0;
};

// The table operations over one open connection, which it borrows: the connection must outlive it and
// be used from one thread at a time. Every failure is a DATABASE error.
class LauncherDatabase {
public:
    explicit LauncherDatabase(sqlite3* connection) noexcept : connection_(connection) {}
    explicit LauncherDatabase(const SqliteConnection& connection) noexcept : connection_(connection.get()) {}

    sqlite3* connection() const noexcept { return connection_; }

    // The installed release; absent when none is recorded.
    CoreResult<std::optional<InstalledRelease>> get_installed_release() const;
    // Stores the record as the one row, replacing every column of an existing row.
    CoreResult<void> upsert_installed_release(const InstalledRelease& record) const;

    // Replaces the whole table in one transaction: all of `files` or, after any failure, the rows of before.
    CoreResult<void> replace_installed_files(std::span<const InstalledFile> files) const;
    // Records a release as installed: the release row and the whole file table in one transaction, so that
    // the release row never names another release than the file rows do. After any failure both tables
    // hold what they held before (operation `install.write_state` for the transaction itself).
    CoreResult<void> replace_install_state(const InstalledRelease& release, const InstalledFileRows& files) const;
    // Every row, ordered by the bytes of `path`.
    CoreResult<std::vector<InstalledFile>> list_installed_files() const;
    // The path and size of every row, in the same order, each row read and checked as
    // `list_installed_files` does (the same errors); only the two values are kept, so a large
    // installation is listed in a fraction of the memory.
    CoreResult<std::vector<InstalledFileSize>> list_installed_file_sizes() const;

    CoreResult<void> insert_update_history(const UpdateHistoryRecord& record) const;
    // Sets the status, finish time, error columns (NULL without `error`) and counters of row `id`; an id
    // without a row changes nothing and is not an error.
    CoreResult<void> finish_update_history(std::string_view id, std::string_view status, const LauncherError* error,
                                           std::uint64_t bytes_downloaded, std::uint64_t files_changed) const;
    // Every row, ordered by the stored text of `started_at_utc`.
    CoreResult<std::vector<UpdateHistoryRecord>> list_update_history() const;

    CoreResult<void> insert_repair_history(const RepairHistoryRecord& record) const;
    CoreResult<void> finish_repair_history(std::string_view id, std::string_view status, const LauncherError* error,
                                           std::uint64_t files_checked, std::uint64_t files_repaired) const;
    CoreResult<std::vector<RepairHistoryRecord>> list_repair_history() const;

    // Finishes as "applied", now, every apply row still "started" whose `to_version` is the installed
    // release's version and which began before that release was recorded as installed: an apply whose
    // install state committed before it could finish its row. `counts`, when given, become the rows'
    // counters; otherwise they keep what they hold. For rows that no operation will finish any more: call
    // it only while none runs.
    CoreResult<void> finish_committed_applies(std::optional<AppliedCounts> counts) const;

    // Finishes the rows that no operation will finish any more: first the committed applies as
    // finish_committed_applies does (counters kept), then every other row of both histories that is still
    // "started" as "failed", now, with the code and user message of `error`; the counters keep what they
    // hold. Call it only while no operation runs.
    CoreResult<void> fail_unfinished_history(const LauncherError& error) const;

private:
    sqlite3* connection_;
};

}  // namespace zorvek::core
