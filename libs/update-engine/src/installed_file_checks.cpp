#include "zorvek/update/installed_file_checks.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "zorvek/common/ordered_parallel.hpp"
#include "zorvek/core/file_verifier.hpp"

namespace zorvek::update {

namespace {

// The error of the lowest index that failed: the one a file-by-file run would have met first. Failures
// are rare, so one lock is all the sharing they need.
class FirstError {
public:
    void offer(std::size_t index, core::LauncherError error) {
        const std::lock_guard lock(mutex_);
        if (!error_ || index < index_) {
            index_ = index;
            error_ = std::move(error);
        }
    }
    // The error kept for `index`, when that is the index it was offered for.
    std::optional<core::LauncherError> take(std::size_t index) {
        const std::lock_guard lock(mutex_);
        if (error_ && index_ == index) {
            return std::move(error_);
        }
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::size_t index_ = 0;
    std::optional<core::LauncherError> error_;
};

core::CoreResult<void> check_cancellation(const std::optional<CancellationWatch>& cancellation) {
    return cancellation ? cancellation->check() : core::CoreResult<void>();
}

}  // namespace

core::CoreResult<std::vector<bool>> check_manifest_files_on_disk(const core::RuntimePaths& paths,
                                                                 std::span<const contract::ManifestFile> files,
                                                                 const std::optional<CancellationWatch>& cancellation) {
    const std::size_t count = files.size();
    // One byte per file: threads write distinct elements, which a packed vector<bool> cannot take.
    std::vector<unsigned char> valid(count, 0);
    FirstError first_error;
    // Without a game folder (nothing installed yet) no file can be there: every path is still judged by
    // its rule, in list order, but none is looked for.
    struct stat folder {};
    const bool no_game_folder = ::lstat(paths.game_dir.c_str(), &folder) != 0 && errno == ENOENT;
    // Each task does what a file-by-file run does for its file: look at the flag, resolve the path, then
    // check the file; each worker hashes through its own hasher, which watches the flag too.
    const auto make_hasher = [&cancellation] { return watched_hasher(cancellation); };
    const std::size_t stop = run_indexed_until_stop_per_worker(
        count, parallel_worker_count(count), make_hasher, [&](core::FileHasher& hasher, std::size_t i) {
        if (auto cancelled = check_cancellation(cancellation); !cancelled.ok()) {
            first_error.offer(i, std::move(cancelled).error());
            return true;
        }
        auto path = core::managed_game_path(paths, files[i].path);
        if (!path.ok()) {
            first_error.offer(i, std::move(path).error());
            return true;
        }
        if (no_game_folder) {
            return false;
        }
        auto checked = core::check_installed_file(path.value(), files[i].size_bytes, files[i].sha256, hasher);
        if (!checked.ok()) {
            first_error.offer(i, std::move(checked).error());
            return true;
        }
        valid[i] = checked.value() ? 1 : 0;
        return false;
    });
    if (stop < count) {
        return fail(std::move(*first_error.take(stop)));
    }
    return std::vector<bool>(valid.begin(), valid.end());
}

core::CoreResult<bool> verify_installed_files(const core::RuntimePaths& paths,
                                              std::span<const core::InstalledFile> files,
                                              const std::optional<CancellationWatch>& cancellation) {
    const std::size_t count = files.size();
    // Offered for a path that cannot be resolved and for a cancel; a file that does not verify stops the
    // run without an error.
    FirstError first_error;
    const auto make_hasher = [&cancellation] { return watched_hasher(cancellation); };
    const std::size_t stop = run_indexed_until_stop_per_worker(
        count, parallel_worker_count(count), make_hasher, [&](core::FileHasher& hasher, std::size_t i) {
        if (auto cancelled = check_cancellation(cancellation); !cancelled.ok()) {
            first_error.offer(i, std::move(cancelled).error());
            return true;
        }
        auto path = core::managed_game_path(paths, files[i].path);
        if (!path.ok()) {
            first_error.offer(i, std::move(path).error());
            return true;
        }
        if (core::verify_downloaded_file(path.value(), files[i].sha256, files[i].size_bytes, hasher).ok()) {
            return false;
        }
        // A verification that a cancel stopped says nothing about the file.
        if (auto cancelled = check_cancellation(cancellation); !cancelled.ok()) {
            first_error.offer(i, std::move(cancelled).error());
        }
        return true;
    });
    if (stop == count) {
        return true;
    }
    if (auto error = first_error.take(stop)) {
        return fail(std::move(*error));
    }
    return false;
}

}  // namespace zorvek::update
