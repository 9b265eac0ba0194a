#include "zorvek/update/download_planned_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/update/manifest_index.hpp"
#include "zorvek/update/partial_download.hpp"
#include "zorvek/update/update_download.hpp"
#include "zorvek/update/update_http_requests.hpp"
#include "zorvek/update/update_urls.hpp"

namespace zorvek::update {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Reports while a file arrives come at most this often.
constexpr auto kTransferReportInterval = std::chrono::milliseconds(250);

// A rate is shown only once it rests on enough of the transfer: the first moments of a run (connection
// set-up, a small file) say little about the speed that follows.
constexpr auto kRateMinimumTime = std::chrono::seconds(1);
constexpr std::uint64_t kRateMinimumBytes = std::uint64_t{1} << 20;

struct TransferRate {
    std::uint64_t bytes_per_second = 0;
    // At this rate, the whole seconds that `bytes` take (rounded down).
    std::uint64_t seconds_for(std::uint64_t bytes) const { return bytes / bytes_per_second; }
};

// The rate of `received` bytes in `elapsed`, counted in milliseconds; none before the run has measured
// enough of itself or when nothing arrived. Rounding the time down can only raise the rate, so a time
// left made from it never exceeds the remaining bytes at the measured rate.
std::optional<TransferRate> measured_rate(Clock::duration elapsed, std::uint64_t received) {
    if (received == 0 || (elapsed < kRateMinimumTime && received < kRateMinimumBytes)) {
        return std::nullopt;
    }
    const auto milliseconds = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 1);
    const unsigned __int128 rate = static_cast<unsigned __int128>(received) * 1000 /
                                   static_cast<std::uint64_t>(milliseconds);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t per_second = rate > kMax ? kMax : static_cast<std::uint64_t>(rate);
    if (per_second == 0) {
        return std::nullopt;
    }
    return TransferRate{per_second};
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

core::LauncherError download_filesystem_error(std::string diagnostic, std::string_view operation, int error_number) {
    return core::with_source_message(
        core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                             std::move(diagnostic), false, operation),
        posix::errno_text(error_number));
}

// A regular file at `path` itself (a link is not one).
bool is_regular_file_entry(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A verification that found other bytes than the manifest's: the file is of no use to any later run.
bool is_content_mismatch(const core::LauncherError& error) { return error.kind == core::ErrorKind::HashMismatch; }

// Game files keep their mode through the update: an executable entry must be startable.
core::CoreResult<void> set_download_mode(const fs::path& path, bool executable) {
    const posix::UniqueFd fd = posix::open_retrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!fd.valid() || ::fchmod(fd.get(), core::game_file_mode(executable)) != 0) {
        return fail(download_filesystem_error("failed to set the mode of downloaded file " + core::display_path(path),
                                              "download.mode", errno));
    }
    return {};
}

// Verifies the file against its manifest entry (through `hasher`), gives it its mode and its final name.
core::CoreResult<void> finish_file(const fs::path& partial, const fs::path& destination,
                                   const contract::ManifestFile& entry, core::FileHasher& hasher,
                                   std::string_view rename_diagnostic, std::string_view rename_operation) {
    ZORVEK_TRY(core::verify_downloaded_file(partial, entry.sha256, entry.size_bytes, hasher));
    ZORVEK_TRY(set_download_mode(partial, entry.executable));
    if (::rename(partial.c_str(), destination.c_str()) != 0) {
        return fail(download_filesystem_error(std::string(rename_diagnostic) + core::display_path(destination),
                                              rename_operation, errno));
    }
    return {};
}

// Opens the partial file: appending to the `length` bytes it holds, or created empty when `length` is 0.
// A link in its place is never written through.
core::CoreResult<posix::UniqueFd> open_partial(const fs::path& partial, std::uint64_t length,
                                               std::string_view diagnostic, std::string_view operation) {
    const int flags = length > 0 ? O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC
                                 : O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    posix::UniqueFd fd = posix::open_retrying(partial.c_str(), flags, core::kFileMode);
    if (!fd.valid()) {
        return fail(
            download_filesystem_error(std::string(diagnostic) + core::display_path(partial), operation, errno));
    }
    return fd;
}

// One run over the planned files: what lies on disk for each of them, what this run received, and the
// progress reports made from both.
class DownloadRun {
public:
    DownloadRun(const UpdateHttpClient& client, const StagedUpdate& staged, const CancellationToken& cancellation,
                const UpdateProgressSink& sink)
        : client_(client),
          staged_(staged),
          files_(staged.plan->files_to_download),
          cancellation_(cancellation),
          hasher_(CancellationWatch{cancellation, std::string(kDownloadCancelOperation)}.hasher()),
          sink_(sink),
          started_(Clock::now()),
          last_report_(started_),
          manifest_(staged.plan->manifest),
          counted_(files_.size(), 0) {}

    core::CoreResult<void> run() {
        ZORVEK_TRY(count_what_is_on_disk());
        for (std::size_t index = 0; index < files_.size(); ++index) {
            ZORVEK_TRY(fetch_file(index));
            ++files_completed_;
            report(index);
        }
        return {};
    }

private:
    struct Paths {
        fs::path destination;
        fs::path partial;
    };

    core::CoreResult<Paths> paths_of(const contract::PlannedFile& file) const {
        Paths paths;
        paths.destination = staging_download_path(staged_.staging, file.path.as_str());
        auto partial = partial_download_path(paths.destination);
        if (!partial.ok()) {
            return std::move(partial).failure();
        }
        paths.partial = std::move(partial).value();
        return paths;
    }

    // Each file counts with what an earlier run left of it: its whole size when finished, else the bytes
    // of its partial file (never more than the file).
    core::CoreResult<void> count_what_is_on_disk() {
        for (std::size_t index = 0; index < files_.size(); ++index) {
            auto paths = paths_of(files_[index]);
            if (!paths.ok()) {
                return std::move(paths).failure();
            }
            if (is_regular_file_entry(paths->destination)) {
                set_counted(index, files_[index].size_bytes);
                continue;
            }
            auto length = partial_download_len(paths->partial);
            if (!length.ok()) {
                return std::move(length).failure();
            }
            set_counted(index, std::min(length.value(), files_[index].size_bytes));
        }
        return {};
    }

    core::CoreResult<void> fetch_file(std::size_t index) {
        const contract::PlannedFile& file = files_[index];
        ZORVEK_TRY(ensure_not_cancelled(cancellation_, kDownloadCancelOperation));
        auto located = paths_of(file);
        if (!located.ok()) {
            return std::move(located).failure();
        }
        const Paths& paths = located.value();
        const contract::ManifestFile* entry = manifest_.find(file.path);
        if (entry == nullptr) {
            return fail(core::new_launcher_error(core::ErrorKind::ManifestValidation, "Update plan is invalid.",
                                                 "planned file is not present in manifest", false, "download.plan"));
        }
        ZORVEK_TRY(core::create_parent_directories(paths.destination));
        ZORVEK_TRY(core::create_parent_directories(paths.partial));

        if (is_regular_file_entry(paths.destination)) {
            auto verified = core::verify_downloaded_file(paths.destination, entry->sha256, entry->size_bytes, hasher_);
            if (verified.ok()) {
                set_counted(index, file.size_bytes);
                return set_download_mode(paths.destination, entry->executable);
            }
            // A verification that a cancel stopped says nothing about the file.
            ZORVEK_TRY(ensure_not_cancelled(cancellation_, kDownloadCancelOperation));
            // Other bytes than the release's: gone, so that no later run counts or keeps them.
            if (is_content_mismatch(verified.error())) {
                ZORVEK_TRY(core::remove_file_if_present(paths.destination));
            }
        }

        auto url = resolve_artifact_url(client_, file.relative_url);
        if (!url.ok()) {
            return std::move(url).failure();
        }
        auto declared = http_head_length(client_, url.value());
        if (!declared.ok()) {
            return std::move(declared).failure();
        }
        if (declared.value() && *declared.value() != file.size_bytes) {
            return fail(core::new_launcher_error(core::ErrorKind::HashMismatch, "Update file size is invalid.",
                                                 "server HEAD content length does not match manifest size", false,
                                                 "download.head"));
        }

        // Bytes that fail their verification once the transfer has ended are fetched once more before the
        // run gives up: one bad transfer does not cost the player the update.
        auto finished = fetch_and_finish(index, url.value(), paths, *entry);
        if (!finished.ok() && is_content_mismatch(finished.error()) && last_attempt_fetched_) {
            finished = fetch_and_finish(index, url.value(), paths, *entry);
        }
        return finished;
    }

    // Gives the file its final name from its partial file: as it lies when already complete, else once the
    // rest has been fetched. A partial file of full length whose bytes fail is deleted, so that the next
    // attempt starts over; a shorter one is kept to be continued.
    core::CoreResult<void> fetch_and_finish(std::size_t index, const url::Url& url, const Paths& paths,
                                            const contract::ManifestFile& entry) {
        const contract::PlannedFile& file = files_[index];
        last_attempt_fetched_ = false;
        auto held = partial_download_len(paths.partial);
        if (!held.ok()) {
            return std::move(held).failure();
        }
        std::uint64_t length = held.value();
        if (length > file.size_bytes) {
            ZORVEK_TRY(core::remove_file_if_present(paths.partial));
            length = 0;
        }
        set_counted(index, length);
        // A complete partial file needs no request; an empty file has no partial file yet and is fetched.
        if (length == file.size_bytes && (length > 0 || is_regular_file_entry(paths.partial))) {
            auto finished = finish_file(paths.partial, paths.destination, entry, hasher_,
                                        "failed to activate downloaded file ", "download.activate");
            if (!finished.ok() && is_content_mismatch(finished.error())) {
                ZORVEK_TRY(core::remove_file_if_present(paths.partial));
                set_counted(index, 0);
            }
            if (finished.ok()) {
                set_counted(index, file.size_bytes);
            }
            return finished;
        }

        auto fetched = fetch_into_partial(index, url, paths.partial, length);
        if (!fetched.ok()) {
            return fetched;
        }
        last_attempt_fetched_ = true;
        ZORVEK_TRY(ensure_not_cancelled(cancellation_, kDownloadCancelOperation));
        auto finished = finish_file(paths.partial, paths.destination, entry, hasher_, "failed to finalize download ",
                                    "download.finalize");
        if (!finished.ok()) {
            // A short file may be the beginning of the right one and is continued; a file of full length with
            // other bytes never becomes right.
            auto now_held = partial_download_len(paths.partial);
            if (is_content_mismatch(finished.error()) && now_held.ok() && now_held.value() >= file.size_bytes) {
                ZORVEK_TRY(core::remove_file_if_present(paths.partial));
                set_counted(index, 0);
            }
            return finished;
        }
        set_counted(index, file.size_bytes);
        return {};
    }

    // Continues the partial file from `length` (the whole file when 0); when the server sends the whole
    // file in answer to a range, starts the partial file over and fetches the file again without a range.
    core::CoreResult<void> fetch_into_partial(std::size_t index, const url::Url& url, const fs::path& partial,
                                              std::uint64_t length) {
        const std::uint64_t size = files_[index].size_bytes;
        const std::optional<std::uint64_t> range_start = length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
        auto result = fetch_once(index, url, partial, range_start, "failed to open partial download ",
                                 "download.open_part");
        if (!result.ok()) {
            return std::move(result).failure();
        }
        if (range_start && !result->range_honoured) {
            ZORVEK_TRY(core::remove_file_if_present(partial));
            set_counted(index, 0);
            result = fetch_once(index, url, partial, std::nullopt, "failed to restart partial download ",
                                "download.restart");
            if (!result.ok()) {
                return std::move(result).failure();
            }
            set_counted(index, std::min(result->bytes_written, size));
            return {};
        }
        set_counted(index, std::min(saturating_add(length, result->bytes_written), size));
        return {};
    }

    core::CoreResult<RangeDownloadResult> fetch_once(std::size_t index, const url::Url& url, const fs::path& partial,
                                                     std::optional<std::uint64_t> range_start,
                                                     std::string_view open_diagnostic, std::string_view open_operation) {
        auto fd = open_partial(partial, range_start.value_or(0), open_diagnostic, open_operation);
        if (!fd.ok()) {
            return std::move(fd).failure();
        }
        const std::uint64_t size = files_[index].size_bytes;
        const std::uint64_t received_before = received_;
        auto on_progress = [&](const RangeDownloadResult& so_far) {
            received_ = saturating_add(received_before, so_far.bytes_written);
            // A whole file sent in answer to a range lands behind the old part and is thrown away.
            if (range_start && !so_far.range_honoured) {
                return;
            }
            const std::uint64_t base = so_far.range_honoured ? *range_start : 0;
            set_counted(index, std::min(saturating_add(base, so_far.bytes_written), size));
            if (Clock::now() - last_report_ >= kTransferReportInterval) {
                report(index);
            }
        };
        auto result = download_artifact_range(client_, url, range_start, fd->get(), size, cancellation_, on_progress);
        fd->close();
        if (result.ok()) {
            received_ = saturating_add(received_before, result->bytes_written);
        }
        return result;
    }

    void set_counted(std::size_t index, std::uint64_t bytes) {
        counted_sum_ -= counted_[index];
        counted_[index] = bytes;
        counted_sum_ += bytes;
    }

    // Bytes done: every planned file with what it counts now, saturated at the largest 64-bit count.
    std::uint64_t bytes_done() const {
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        return counted_sum_ > kMax ? kMax : static_cast<std::uint64_t>(counted_sum_);
    }

    void report(std::size_t index) {
        last_report_ = Clock::now();
        if (!sink_) {
            return;
        }
        core::UpdateProgress progress;
        progress.overall_bytes_downloaded = bytes_done();
        progress.total_bytes = staged_.plan->total_download_bytes;
        progress.current_file = files_[index].path.as_str();
        progress.files_completed = files_completed_;
        progress.total_files = files_.size();
        const std::uint64_t remaining = progress.total_bytes > progress.overall_bytes_downloaded
                                            ? progress.total_bytes - progress.overall_bytes_downloaded
                                            : 0;
        if (const auto rate = measured_rate(last_report_ - started_, received_)) {
            progress.bytes_per_second = rate->bytes_per_second;
            progress.estimated_remaining_seconds = rate->seconds_for(remaining);
        }
        progress.current_launcher_state = core::LauncherState::Downloading;
        sink_(std::move(progress));
    }

    const UpdateHttpClient& client_;
    const StagedUpdate& staged_;
    const std::vector<contract::PlannedFile>& files_;
    const CancellationToken& cancellation_;
    // Every verification of this run hashes through it; a cancel ends a verification under way.
    core::FileHasher hasher_;
    const UpdateProgressSink& sink_;
    const Clock::time_point started_;
    Clock::time_point last_report_;
    const ManifestIndex manifest_;
    // What each planned file counts towards bytes done, and their sum (wide enough never to wrap).
    std::vector<std::uint64_t> counted_;
    unsigned __int128 counted_sum_ = 0;
    // Whether the last attempt at the current file fetched bytes from the server.
    bool last_attempt_fetched_ = false;
    // Body bytes received in this run, for the rate.
    std::uint64_t received_ = 0;
    std::uint64_t files_completed_ = 0;
};

}  // namespace

core::CoreResult<void> download_planned_files(const UpdateHttpClient& client, const StagedUpdate& staged,
                                              const CancellationToken& cancellation, const UpdateProgressSink& sink) {
    return DownloadRun(client, staged, cancellation, sink).run();
}

}  // namespace zorvek::update
