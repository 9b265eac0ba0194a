#include "zorvek/core/file_verifier.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/openssl_handles.hpp"

namespace zorvek::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilesystemMessage = "Local filesystem operation failed.";

LauncherError filesystem_error(std::string diagnostic, std::string_view operation) {
    return new_launcher_error_with_detail(ErrorKind::Filesystem, kFilesystemMessage, std::move(diagnostic), false,
                                          operation);
}

LauncherError os_error(std::string_view what, const fs::path& path, int error_number, std::string_view operation) {
    return with_source_message(filesystem_error(std::string(what) + display_path(path), operation),
                               posix::errno_text(error_number));
}

std::string to_lower_hex(const unsigned char* bytes, std::size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    return out;
}

// One SHA-256 computation. OpenSSL only fails here on allocation or a broken provider; both end the
// process, as running out of memory does elsewhere.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            std::abort();
        }
    }
    void update(const void* data, std::size_t length) {
        if (EVP_DigestUpdate(context_.get(), data, length) != 1) {
            std::abort();
        }
    }
    std::string finish_hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
            std::abort();
        }
        return to_lower_hex(digest.data(), length);
    }

private:
    openssl::MdContext context_;
};

// The folder that holds `path` (the current folder for a bare name).
fs::path parent_folder(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Flushes a folder's entries (a rename in it) to the storage device; returns the errno of a failure.
int sync_folder(const fs::path& folder) {
    posix::UniqueFd fd(posix::open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno;
    }
    if (::fsync(fd.get()) != 0) {
        return errno;
    }
    return 0;
}

// Removes a temporary file that a failed step left behind; its own failure changes nothing.
void discard_temporary(const fs::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish_hex();
}

struct FileHasher::Impl {
    openssl::Md digest;
    openssl::MdContext context;
    std::unique_ptr<unsigned char[]> buffer;
    Checkpoint checkpoint;
};

FileHasher::FileHasher() : FileHasher(Checkpoint()) {}

// OpenSSL only fails here on allocation or a broken provider; both end the process, as running out of
// memory does elsewhere. The read buffer is left uninitialised: every byte hashed was read into it first.
FileHasher::FileHasher(Checkpoint checkpoint)
    : impl_(std::make_unique<Impl>(Impl{openssl::Md(EVP_MD_fetch(nullptr, "SHA256", nullptr)),
                                        openssl::MdContext(EVP_MD_CTX_new()),
                                        std::make_unique_for_overwrite<unsigned char[]>(kFileReadBufferSize),
                                        std::move(checkpoint)})) {
    if (!impl_->digest || !impl_->context) {
        std::abort();
    }
}

FileHasher::~FileHasher() = default;
FileHasher::FileHasher(FileHasher&&) noexcept = default;
FileHasher& FileHasher::operator=(FileHasher&&) noexcept = default;

CoreResult<FileHasher::Digest> FileHasher::digest_open_file(int fd, const fs::path& path,
                                                            std::uint64_t expected_size) {
    // A file that one read takes whole gains nothing from read-ahead, and the hint costs a system call.
    if (expected_size > kFileReadBufferSize) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    EVP_MD_CTX* context = impl_->context.get();
    if (EVP_DigestInit_ex2(context, impl_->digest.get(), nullptr) != 1) {
        std::abort();
    }
    std::uint64_t size = 0;
    for (;;) {
        if (impl_->checkpoint) {
            ZORVEK_TRY(impl_->checkpoint());
        }
        const ssize_t count = posix::read_retrying(fd, impl_->buffer.get(), kFileReadBufferSize);
        if (count < 0) {
            return fail(os_error("failed to read file for hashing: ", path, errno, "file.sha256"));
        }
        if (count == 0) {
            break;
        }
        if (EVP_DigestUpdate(context, impl_->buffer.get(), static_cast<std::size_t>(count)) != 1) {
            std::abort();
        }
        size += static_cast<std::uint64_t>(count);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) {
        std::abort();
    }
    return Digest{to_lower_hex(digest.data(), length), size};
}

namespace {

// O_NONBLOCK: opening a FIFO or a device never waits for a peer.
constexpr int kHashOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

LauncherError not_regular_download() {
    return new_launcher_error(ErrorKind::Filesystem, "Downloaded file is not allowed.",
                              "downloaded file is not a regular file", false, "file.verify");
}

}  // namespace

CoreResult<std::string> sha256_file(const fs::path& path) {
    posix::UniqueFd fd(posix::open_retrying(path.c_str(), kHashOpenFlags));
    if (!fd.valid()) {
        return fail(os_error("failed to open file for hashing: ", path, errno, "file.sha256"));
    }
    FileHasher hasher;
    auto digest = hasher.digest_open_file(fd.get(), path, std::numeric_limits<std::uint64_t>::max());
    if (!digest.ok()) {
        return std::move(digest).failure();
    }
    return std::move(digest->sha256);
}

CoreResult<void> verify_downloaded_file(const fs::path& path, const contract::Sha256Hex& expected_sha256,
                                        std::uint64_t expected_size) {
    FileHasher hasher;
    return verify_downloaded_file(path, expected_sha256, expected_size, hasher);
}

CoreResult<void> verify_downloaded_file(const fs::path& path, const contract::Sha256Hex& expected_sha256,
                                        std::uint64_t expected_size, FileHasher& hasher) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return fail(os_error("failed to inspect downloaded file: ", path, errno, "file.verify"));
    }
    if (S_ISLNK(info.st_mode)) {
        return fail(new_launcher_error(ErrorKind::Filesystem, "Downloaded file is not allowed.",
                                       "downloaded file is a symlink", false, "file.verify"));
    }
    // A FIFO or a device could block the read forever or never end; only a regular file is a download.
    if (!S_ISREG(info.st_mode)) {
        return fail(not_regular_download());
    }
    // The file that is hashed is the one whose size is judged: it is opened once, without following a
    // link swapped in since the test above, and judged by what the open descriptor shows.
    posix::UniqueFd fd(posix::open_retrying(path.c_str(), kHashOpenFlags | O_NOFOLLOW));
    if (!fd.valid()) {
        return fail(os_error("failed to open file for hashing: ", path, errno, "file.sha256"));
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        return fail(os_error("failed to inspect downloaded file: ", path, errno, "file.verify"));
    }
    if (!S_ISREG(opened.st_mode)) {
        return fail(not_regular_download());
    }
    const auto actual_size = static_cast<std::uint64_t>(opened.st_size);
    if (actual_size != expected_size) {
        return fail(new_launcher_error_with_detail(
            ErrorKind::HashMismatch, "Downloaded file size is invalid.",
            "expected " + std::to_string(expected_size) + " bytes but found " + std::to_string(actual_size) +
                " bytes in " + display_path(path),
            false, "file.verify"));
    }
    auto digest = hasher.digest_open_file(fd.get(), path, expected_size);
    if (!digest.ok()) {
        return std::move(digest).failure();
    }
    if (digest->sha256 != expected_sha256.as_str()) {
        return fail(new_launcher_error(ErrorKind::HashMismatch, "Downloaded file integrity check failed.",
                                       "SHA-256 mismatch after download", false, "file.verify"));
    }
    return {};
}

CoreResult<void> create_parent_directories(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path) {
        return {};
    }
    const std::error_code ec = make_directories(parent);
    if (ec) {
        return fail(with_source_message(
            filesystem_error("failed to create directory: " + display_path(parent), "file.create_parent"),
            ec.message()));
    }
    return {};
}

namespace {

// Whether a copy syncs its own file and folder, or leaves that to a batch.
enum class CopySync : std::uint8_t { Own, Deferred };

CoreResult<std::uint64_t> copy_checked(const fs::path& source, const fs::path& destination, CopySync sync) {
    ZORVEK_TRY(create_parent_directories(destination));
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
        return fail(os_error("failed to inspect source file: ", source, errno, "file.copy"));
    }
    if (S_ISLNK(info.st_mode)) {
        return fail(new_launcher_error(ErrorKind::Filesystem, "Source file is not allowed.",
                                       "source file is a symlink", false, "file.copy"));
    }

    const auto copy_error_text = [&](std::string source_message) {
        return with_source_message(filesystem_error("failed to copy file from " + display_path(source) + " to " +
                                                        display_path(destination),
                                                    "file.copy"),
                                   std::move(source_message));
    };
    const auto copy_error = [&](int error_number) { return copy_error_text(posix::errno_text(error_number)); };
    constexpr std::string_view kNotRegular = "the source path is not a regular file";
    if (!S_ISREG(info.st_mode)) {
        return fail(copy_error_text(std::string(kNotRegular)));
    }

    // O_NOFOLLOW: a link swapped in after the test above is refused rather than followed.
    posix::UniqueFd input(posix::open_retrying(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!input.valid()) {
        return fail(copy_error(errno));
    }
    struct stat opened {};
    if (::fstat(input.get(), &opened) != 0) {
        return fail(copy_error(errno));
    }
    if (!S_ISREG(opened.st_mode)) {
        return fail(copy_error_text(std::string(kNotRegular)));
    }

    // A new file in the destination's folder, renamed over the destination at the end: the destination
    // entry is replaced, so a link there is never followed. Its name has a fixed short length, so that a
    // destination whose own name is as long as the file system allows can still be copied.
    std::string temp_template = (parent_folder(destination) / (std::string(kCopyTemporaryPrefix) + "XXXXXX")).native();
    posix::UniqueFd output(::mkostemp(temp_template.data(), O_CLOEXEC));
    if (!output.valid()) {
        return fail(copy_error(errno));
    }
    const fs::path temp_path(temp_template);
    const auto fail_copy = [&](int error_number) {
        output.close();
        discard_temporary(temp_path);
        return copy_error(error_number);
    };

    if (::fchmod(output.get(), without_shared_write(opened.st_mode & 0777)) != 0) {
        return fail(fail_copy(errno));
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(kFileReadBufferSize);
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t count = posix::read_retrying(input.get(), buffer.get(), kFileReadBufferSize);
        if (count < 0) {
            return fail(fail_copy(errno));
        }
        if (count == 0) {
            break;
        }
        const auto written = posix::write_all(output.get(), std::string_view(buffer.get(), static_cast<std::size_t>(count)));
        if (!written.ok()) {
            return fail(fail_copy(written.error_or_eio()));
        }
        copied += static_cast<std::uint64_t>(count);
    }
    if (sync == CopySync::Own && ::fsync(output.get()) != 0) {
        return fail(fail_copy(errno));
    }
    if (const int close_error = output.close(); close_error != 0) {
        return fail(fail_copy(close_error));
    }
    if (::rename(temp_path.c_str(), destination.c_str()) != 0) {
        return fail(fail_copy(errno));
    }
    // The rename itself lasts once the folder that holds it is flushed.
    if (sync == CopySync::Own) {
        if (const int sync_error = sync_folder(parent_folder(destination)); sync_error != 0) {
            return fail(copy_error(sync_error));
        }
    }
    return copied;
}

}  // namespace

CoreResult<std::uint64_t> copy_file_checked(const fs::path& source, const fs::path& destination) {
    return copy_checked(source, destination, CopySync::Own);
}

CoreResult<std::uint64_t> DurableCopyBatch::copy(const fs::path& source, const fs::path& destination) {
    auto copied = copy_checked(source, destination, CopySync::Deferred);
    if (!copied.ok()) {
        return copied;
    }
    ZORVEK_TRY(remember(parent_folder(destination)));
    return copied;
}

CoreResult<std::uint64_t> DurableCopyBatch::place(const fs::path& source, const fs::path& destination) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return copy(source, destination);  // which names what is wrong with the source
    }
    ZORVEK_TRY(create_parent_directories(destination));
    const auto same_file = [&](const struct stat& other) {
        return S_ISREG(other.st_mode) && other.st_dev == info.st_dev && other.st_ino == info.st_ino;
    };
    const fs::path folder = parent_folder(destination);
    if (struct stat present {}; ::lstat(destination.c_str(), &present) == 0 && same_file(present)) {
        ZORVEK_TRY(remember(folder));
        return static_cast<std::uint64_t>(info.st_size);
    }
    static constexpr char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name(kCopyTemporaryPrefix);
        for (int i = 0; i < 6; ++i) {
            name.push_back(kNameCharacters[random_() % (sizeof kNameCharacters - 1)]);
        }
        const fs::path temp = folder / name;
        if (::link(source.c_str(), temp.c_str()) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return copy(source, destination);
        }
        // The name must hold the file that was checked above, not whatever took the source's name since.
        if (struct stat linked {}; ::lstat(temp.c_str(), &linked) != 0 || !same_file(linked)) {
            discard_temporary(temp);
            return copy(source, destination);
        }
        if (::rename(temp.c_str(), destination.c_str()) != 0) {
            const int error_number = errno;
            discard_temporary(temp);
            return fail(with_source_message(filesystem_error("failed to copy file from " + display_path(source) +
                                                                 " to " + display_path(destination),
                                                             "file.copy"),
                                            posix::errno_text(error_number)));
        }
        ZORVEK_TRY(remember(folder));
        return static_cast<std::uint64_t>(info.st_size);
    }
    return copy(source, destination);
}

CoreResult<ModeChange> DurableCopyBatch::set_mode(const fs::path& path, mode_t mode) {
    const auto mode_error = [&](std::string source_message) -> CoreResult<ModeChange> {
        return fail(with_source_message(filesystem_error("failed to set the mode of " + display_path(path), "file.mode"),
                                        std::move(source_message)));
    };
    // O_NOFOLLOW: a link is refused rather than followed to a file elsewhere; O_NONBLOCK: a FIFO in the
    // file's place does not hold the open. The mode goes to the file that was opened and looked at.
    posix::UniqueFd fd(posix::open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) {
        return mode_error(posix::errno_text(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return mode_error(posix::errno_text(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return mode_error("the path is not a regular file");
    }
    if (::fchmod(fd.get(), mode) != 0) {
        // Only the file's owner (or a process with CAP_FOWNER) may change its mode.
        if (errno == EPERM) {
            return ModeChange::NotPermitted;
        }
        return mode_error(posix::errno_text(errno));
    }
    ZORVEK_TRY(remember(parent_folder(path)));
    return ModeChange::Set;
}

CoreResult<void> DurableCopyBatch::remember(const fs::path& folder) {
    const auto sync_error = [&](int error_number) {
        return fail(os_error("failed to sync copied files in ", folder, error_number, "file.copy"));
    };
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return sync_error(errno);
    }
    for (const Pending& pending : pending_) {
        if (pending.device == static_cast<std::uint64_t>(info.st_dev)) {
            return {};
        }
    }
    posix::UniqueFd fd(posix::open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return sync_error(errno);
    }
    pending_.push_back(Pending{static_cast<std::uint64_t>(info.st_dev), std::move(fd), folder});
    return {};
}

CoreResult<void> DurableCopyBatch::make_durable() {
    while (!pending_.empty()) {
        Pending& pending = pending_.back();
        if (::syncfs(pending.folder_fd.get()) != 0) {
            return fail(os_error("failed to sync copied files in ", pending.folder, errno, "file.copy"));
        }
        pending_.pop_back();
    }
    return {};
}

LauncherError runtime_path_error_to_launcher_error(const RuntimePathError& error, std::string_view operation) {
    return filesystem_error(format_runtime_path_error(error), operation);
}

CoreResult<fs::path> managed_game_path(const RuntimePaths& paths, const contract::ManagedPath& relative_path) {
    auto resolved = resolve_managed_game_path(paths, relative_path.as_str());
    if (!resolved.ok()) {
        return fail(runtime_path_error_to_launcher_error(resolved.error(), "runtime.managed_game_path"));
    }
    return std::move(resolved).value();
}

fs::path atomic_temp_path(const fs::path& target) {
    const std::string& text = target.native();
    const std::size_t name_start = text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1;
    const std::size_t dot = text.rfind('.');
    std::string temp;
    if (dot != std::string::npos && dot > name_start) {
        temp = text.substr(0, dot) + ".tmp";
    } else {
        temp = text + ".tmp";
    }
    if (temp == text) {
        // The target's own extension is `tmp`: writing through that name would not be atomic.
        temp = text + ".tmp";
    }
    return fs::path(std::move(temp));
}

namespace {

constexpr std::string_view kWriteAtomicOperation = "file.write_atomic";

// The temporary file of an atomic write, open for writing. A leftover from an earlier failed write (or
// anything planted under that name, a link included) is removed first and the file made anew, so the
// bytes never go through an existing entry.
CoreResult<posix::UniqueFd> create_atomic_temp(const fs::path& target, const fs::path& temp_path, mode_t mode) {
    ZORVEK_TRY(create_parent_directories(target));
    if (::unlink(temp_path.c_str()) != 0 && errno != ENOENT) {
        return fail(os_error("failed to create temporary file: ", temp_path, errno, kWriteAtomicOperation));
    }
    posix::UniqueFd fd(posix::open_retrying(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.valid()) {
        return fail(os_error("failed to create temporary file: ", temp_path, errno, kWriteAtomicOperation));
    }
    return fd;
}

CoreResult<void> write_atomic_piece(int fd, const fs::path& temp_path, std::string_view bytes) {
    const auto written = posix::write_all(fd, bytes);
    if (!written.ok()) {
        return fail(with_source_message(
            filesystem_error("failed to write temporary file: " + display_path(temp_path), kWriteAtomicOperation),
            written.text()));
    }
    return {};
}

// Syncs the written temporary file, renames it over `target` and syncs the folder.
CoreResult<void> activate_atomic_temp(const fs::path& target, const fs::path& temp_path, posix::UniqueFd fd) {
    if (::fsync(fd.get()) != 0) {
        return fail(os_error("failed to sync temporary file: ", temp_path, errno, kWriteAtomicOperation));
    }
    if (const int close_error = fd.close(); close_error != 0) {
        return fail(os_error("failed to sync temporary file: ", temp_path, close_error, kWriteAtomicOperation));
    }
    if (::rename(temp_path.c_str(), target.c_str()) != 0) {
        return fail(os_error("failed to activate file: ", target, errno, kWriteAtomicOperation));
    }
    if (const int sync_error = sync_folder(parent_folder(target)); sync_error != 0) {
        return fail(os_error("failed to sync directory: ", parent_folder(target), sync_error, kWriteAtomicOperation));
    }
    return {};
}

// The pieces of a streamed document written on into the temporary file; after a failed write the rest is
// dropped and the failure kept for the end.
class AtomicTempSink : public json::TextSink {
public:
    AtomicTempSink(int fd, const fs::path& temp_path) : fd_(fd), temp_path_(temp_path) {}
    void write(std::string_view text) override {
        if (outcome_.ok()) {
            outcome_ = write_atomic_piece(fd_, temp_path_, text);
        }
    }
    CoreResult<void> outcome() && { return std::move(outcome_); }

private:
    int fd_;
    const fs::path& temp_path_;
    CoreResult<void> outcome_;
};

}  // namespace

CoreResult<void> write_atomic(const fs::path& target, std::string_view bytes) {
    return write_atomic(target, bytes, kFileMode);
}

CoreResult<void> write_atomic(const fs::path& target, std::string_view bytes, mode_t mode) {
    const fs::path temp_path = atomic_temp_path(target);
    auto fd = create_atomic_temp(target, temp_path, mode);
    if (!fd.ok()) {
        return std::move(fd).failure();
    }
    ZORVEK_TRY(write_atomic_piece(fd->get(), temp_path, bytes));
    return activate_atomic_temp(target, temp_path, std::move(fd).value());
}

CoreResult<void> write_atomic_json(const fs::path& target, json::Layout layout,
                                   const std::function<void(json::Writer&)>& write) {
    const fs::path temp_path = atomic_temp_path(target);
    auto fd = create_atomic_temp(target, temp_path, kFileMode);
    if (!fd.ok()) {
        return std::move(fd).failure();
    }
    AtomicTempSink sink(fd->get(), temp_path);
    {
        std::string buffer;
        buffer.reserve(kFileReadBufferSize + 4096);
        json::Writer writer(buffer, layout, sink, kFileReadBufferSize);
        write(writer);
        writer.flush();
    }
    ZORVEK_TRY(std::move(sink).outcome());
    return activate_atomic_temp(target, temp_path, std::move(fd).value());
}

CoreResult<bool> check_installed_file(const fs::path& path, std::uint64_t expected_size,
                                      const contract::Sha256Hex& expected_sha256) {
    FileHasher hasher;
    return check_installed_file(path, expected_size, expected_sha256, hasher);
}

CoreResult<bool> check_installed_file(const fs::path& path, std::uint64_t expected_size,
                                      const contract::Sha256Hex& expected_sha256, FileHasher& hasher) {
    // Whatever cannot be inspected, is a link or is not a regular file is simply not valid.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != expected_size) {
        return false;
    }
    // O_NOFOLLOW: a link swapped in since the test above is not valid either. What is hashed is what was
    // read, so a file that changed size since then fails on its byte count. A file this user may not read
    // is no more usable than a damaged one, and is replaced like one; any other failure to open it says
    // nothing about the file and is reported.
    posix::UniqueFd fd(posix::open_retrying(path.c_str(), kHashOpenFlags | O_NOFOLLOW));
    if (!fd.valid()) {
        if (errno == ELOOP || errno == EACCES || errno == EPERM) {
            return false;
        }
        return fail(os_error("failed to open file for hashing: ", path, errno, "file.sha256"));
    }
    auto digest = hasher.digest_open_file(fd.get(), path, expected_size);
    if (!digest.ok()) {
        return std::move(digest).failure();
    }
    return digest->size == expected_size && digest->sha256 == expected_sha256.as_str();
}

CoreResult<void> remove_file_if_present(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        return fail(os_error("failed to remove file: ", path, errno, "file.remove"));
    }
    return {};
}

CoreResult<void> sync_directory(const fs::path& folder, std::string_view operation) {
    if (const int sync_error = sync_folder(folder); sync_error != 0) {
        return fail(os_error("failed to sync directory: ", folder, sync_error, operation));
    }
    return {};
}

}  // namespace zorvek::core
