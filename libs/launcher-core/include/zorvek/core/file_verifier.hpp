#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::core {

// Size of the one buffer through which files are read for hashing and copying.
inline constexpr std::size_t kFileReadBufferSize = 131072;

// SHA-256 of one file after another through one digest context and one read buffer, so that what hashing
// a file sets up (the context, the digest's lookup, the buffer) is paid once per hasher rather than once
// per file: that set-up costs about as much as hashing a small file. Not for two threads at once; a thread
// that hashes many files keeps one.
class FileHasher {
public:
    // Asked before the first read of every file and before each further read of kFileReadBufferSize
    // bytes; a failure it returns ends that file's hashing with that failure. A long hashing run is
    // stopped through it (a cancelled operation) within a few milliseconds, whatever the files' sizes.
    using Checkpoint = std::function<CoreResult<void>()>;

    FileHasher();
    explicit FileHasher(Checkpoint checkpoint);
    ~FileHasher();
    FileHasher(FileHasher&&) noexcept;
    FileHasher& operator=(FileHasher&&) noexcept;
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    // The bytes that the open file `fd` holds from its current place to its end: their SHA-256 as 64
    // lower-case hexadecimal characters and how many there were. `path` names the file in errors;
    // `expected_size` is what the caller believes its size to be (a file larger than the buffer is read
    // with a hint for sequential read-ahead). A failure of the checkpoint is returned as it is.
    struct Digest {
        std::string sha256;
        std::uint64_t size = 0;
    };
    CoreResult<Digest> digest_open_file(int fd, const std::filesystem::path& path, std::uint64_t expected_size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Checks a downloaded file, in this order: it is not a symbolic link, it is a regular file (a FIFO or a
// device is refused without being opened for a blocking read), its size is `expected_size`, its SHA-256 is
// `expected_sha256`. The size is known before any byte is read.
CoreResult<void> verify_downloaded_file(const std::filesystem::path& path, const contract::Sha256Hex& expected_sha256,
                                        std::uint64_t expected_size);
// The same, hashing through `hasher`.
CoreResult<void> verify_downloaded_file(const std::filesystem::path& path, const contract::Sha256Hex& expected_sha256,
                                        std::uint64_t expected_size, FileHasher& hasher);

// SHA-256 of a file's bytes as 64 lower-case hexadecimal characters. The open never waits on a FIFO or
// device.
CoreResult<std::string> sha256_file(const std::filesystem::path& path);

// SHA-256 of a byte buffer as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// How the temporary file of a copy begins its name (six random characters follow); a crash during a copy
// can leave one behind in the destination's folder.
inline constexpr std::string_view kCopyTemporaryPrefix = ".zorvek-copy.";

// Copies a regular file that is not a symbolic link; returns the number of bytes copied. The destination
// is replaced, never written through: the bytes go to a new file in the destination's folder that is then
// renamed over it, so a link at the destination is replaced and whatever it named stays untouched. The
// copy keeps the source's permission bits. A failed copy leaves no partial file behind.
//
// The copy is durable on its own when this returns: the new file is synced before the rename and the
// folder after it. A caller that copies many files uses a DurableCopyBatch instead (below).
CoreResult<std::uint64_t> copy_file_checked(const std::filesystem::path& source,
                                            const std::filesystem::path& destination);

// What DurableCopyBatch::set_mode did.
enum class ModeChange {
    Set,
    // The file is another user's: its mode was left as it was.
    NotPermitted,
};

// Copies (and placements and mode changes, below) that are made durable together: syncing each of
// thousands of files costs one flush of the storage device per file, while the file system can flush all
// of them at once. (Syncing each file and folder instead, even with the writeback of all of them started
// first, was measured two to fifty times slower than one flush of the file system; bench/run-flush.) Each
// copy through a batch checks and replaces exactly as copy_file_checked does but does not sync;
// `make_durable` then flushes every file system the batch's copies went to (syncfs, once per file system)
// and must be called, and succeed, before the step that relies on the copies surviving a crash: the
// manifest that describes them, the record that an apply is complete, the removal of a backup. Until then
// a crash may lose or truncate any of them.
//
//     DurableCopyBatch batch;
//     for (const auto& file : files) {
//         ZORVEK_TRY(batch.copy(file.source, file.destination));
//     }
//     ZORVEK_TRY(batch.make_durable());
//     ... write what must only exist once the copies do ...
//
// Not shareable between threads; a batch may be used again after `make_durable`.
class DurableCopyBatch {
public:
    DurableCopyBatch() = default;
    DurableCopyBatch(const DurableCopyBatch&) = delete;
    DurableCopyBatch& operator=(const DurableCopyBatch&) = delete;
    DurableCopyBatch(DurableCopyBatch&&) noexcept = default;
    DurableCopyBatch& operator=(DurableCopyBatch&&) noexcept = default;

    // copy_file_checked without its syncs; the destination's file system is remembered.
    CoreResult<std::uint64_t> copy(const std::filesystem::path& source, const std::filesystem::path& destination);

    // Puts the file `source` at `destination` without copying its bytes where the file system allows it: a
    // hard link under a temporary name beside the destination (named like a copy's temporary file), renamed
    // over the destination, so that the destination is replaced at once and a link there is never
    // followed. The source keeps its name and both names then share one file, so neither may be written
    // in place afterwards; a destination that already is that file stays as it is. Where no link can be
    // made (another file system, one without hard links, a refusal), the bytes are copied as `copy` does.
    // The source is checked as `copy` checks it. Returns the file's size.
    CoreResult<std::uint64_t> place(const std::filesystem::path& source, const std::filesystem::path& destination);

    // Gives the regular file `path` the permission bits `mode`, made durable with the batch's copies. The
    // file is opened for reading to be looked at, so this user must be able to read it. A link there is
    // refused, never followed; so is anything that is not a regular file. A file whose mode this user may
    // not change (one of another user's) answers ModeChange::NotPermitted and stays as it was: a caller
    // that owns the folder can still replace it. Any other failure is a FILESYSTEM error of operation
    // `file.mode` ("failed to set the mode of " and the path).
    CoreResult<ModeChange> set_mode(const std::filesystem::path& path, mode_t mode);

    // Flushes each file system the copies since the last call went to. A failure is a FILESYSTEM error of
    // operation `file.copy` ("failed to sync copied files in " and a destination folder on that file
    // system); the file systems not yet flushed stay pending.
    CoreResult<void> make_durable();

    // How many file systems have copies waiting to be flushed.
    std::size_t pending_file_systems() const noexcept { return pending_.size(); }

private:
    struct Pending {
        std::uint64_t device = 0;
        posix::UniqueFd folder_fd;  // an open folder on that file system, for syncfs
        std::filesystem::path folder;
    };
    CoreResult<void> remember(const std::filesystem::path& folder);
    std::vector<Pending> pending_;
    // For the names of the temporary links.
    std::minstd_rand random_{std::random_device{}()};
};

// Creates the parent folder of `path` with every missing ancestor.
CoreResult<void> create_parent_directories(const std::filesystem::path& path);

// resolve_managed_game_path with its error as a launcher error of operation `runtime.managed_game_path`.
CoreResult<std::filesystem::path> managed_game_path(const RuntimePaths& paths,
                                                    const contract::ManagedPath& relative_path);

// A FILESYSTEM error whose diagnostic is the display text of `error`.
LauncherError runtime_path_error_to_launcher_error(const RuntimePathError& error, std::string_view operation);

// The temporary file through which write_atomic writes `target`: the target with its extension replaced by
// `tmp` (plan.json -> plan.tmp, launcher -> launcher.tmp, .env -> .env.tmp), or with `.tmp` appended when
// that would be the target itself (plan.tmp -> plan.tmp.tmp).
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// Writes `bytes` to a temporary file beside `target`, syncs it, renames it over `target` and syncs the
// folder. The target is either its old content or the complete new one.
CoreResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes);
// The same, the temporary file (so the target) made with `mode` (less the umask, which can only take bits
// away) from its first byte: with kPrivateFileMode no other user can ever read the content.
CoreResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

// write_atomic of the JSON document that `write` makes on the writer it is given (in `layout`), streamed:
// the text goes to the temporary file through a buffer of kFileReadBufferSize bytes, never whole in memory.
// The file holds the same bytes as write_atomic of the text made in memory, with the same promise.
CoreResult<void> write_atomic_json(const std::filesystem::path& target, json::Layout layout,
                                   const std::function<void(json::Writer&)>& write);

// Whether an installed file is a regular file (not a link) of `expected_size` bytes whose SHA-256 is
// `expected_sha256`. A missing file, a folder, a link or a file whose permissions refuse this user its
// bytes (EACCES, EPERM) is simply not valid; any other failure to open or read it is a FILESYSTEM error.
CoreResult<bool> check_installed_file(const std::filesystem::path& path, std::uint64_t expected_size,
                                      const contract::Sha256Hex& expected_sha256);
// The same, hashing through `hasher`.
CoreResult<bool> check_installed_file(const std::filesystem::path& path, std::uint64_t expected_size,
                                      const contract::Sha256Hex& expected_sha256, FileHasher& hasher);

// Deletes a file; a file that is not there is no error.
CoreResult<void> remove_file_if_present(const std::filesystem::path& path);

// Flushes a folder's entries to disk, so that files created, renamed or deleted in it stay so after a power
// cut. Failure: FILESYSTEM "failed to sync directory: {folder}" with `operation`.
CoreResult<void> sync_directory(const std::filesystem::path& folder, std::string_view operation);

}  // namespace zorvek::core
