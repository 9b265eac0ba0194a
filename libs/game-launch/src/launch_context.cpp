/*
 * Writes the online launch context (ticket, server address and account) as a JSON file whose path
 * is passed to the game, and removes such files. write_launch_context creates a private contexts
 * folder under the runtime temp folder, opens it restricted and sweeps files left by earlier
 * launches. It then creates a new file named after the pid and the time, restricts its access
 * before writing, and removes it when any later step fails. check_launch_context_path tests paths
 * lexically against the runtime root and the contexts folder before removal, sweeping or writing.
 */
#include "zorvek/launch/launch_context.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/core/file_modes.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/launch/launch_context_access.hpp"

namespace zorvek::launch {

namespace fs = std::filesystem;

namespace {

// Cleanup failures carry their own operation name, separate from those of writing.
constexpr std::string_view kOperation = "game.launch.context";
constexpr std::string_view kCleanupOperation = "game.launch.context.cleanup";
constexpr std::string_view kFolderName = "launch-contexts";
constexpr std::string_view kFilePrefix = "launch-context-";
constexpr std::string_view kFileSuffix = ".json";

// Filesystem errors built here are marked not retryable.
core::LauncherError filesystem_error(std::string_view user_message, std::string diagnostic, std::string_view operation) {
    return core::new_launcher_error_with_detail(core::ErrorKind::Filesystem, user_message, std::move(diagnostic), false,
                                                operation);
}

core::LauncherError escapes_root_error() {
    return core::runtime_path_error_to_launcher_error(core::RuntimePathError{core::RuntimePathErrorKind::EscapesRoot, {}},
                                                      kOperation);
}

core::LauncherError create_folder_error(int error_number) {
    return filesystem_error("Local filesystem operation failed.", posix::errno_text(error_number), kOperation);
}

core::LauncherError create_file_error(int error_number) {
    return core::with_source_message(
        filesystem_error("Launch context could not be written.", "failed to create launch context file", kOperation),
        posix::errno_text(error_number));
}

core::LauncherError listing_error(std::string_view what, int error_number) {
    return filesystem_error("Local filesystem operation failed.",
                            std::string(what) + posix::errno_text(error_number), kCleanupOperation);
}

// "launch-context-12-345.json" matches; "launch-context.json.tmp" and "other.json" do not.
bool is_launch_context_name(std::string_view name) {
    return name.starts_with(kFilePrefix) && name.ends_with(kFileSuffix);
}

// A descriptor of the contexts folder that readdir may use, closed with it.
class DirectoryListing {
public:
    // The DIR takes over the descriptor it was opened on, so closedir closes that descriptor too.
    explicit DirectoryListing(DIR* dir) noexcept : dir_(dir) {}
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    DIR* get() const noexcept { return dir_; }

private:
    DIR* dir_;
};

// Deletes the launch-context files that earlier launches left in the folder. Other names, folders and
// names that are not valid UTF-8 stay; a file that cannot be deleted stays and does not stop the launch.
core::CoreResult<void> sweep_launch_contexts(const core::RuntimePaths& paths, const fs::path& folder, int folder_fd) {
    ZORVEK_TRY(check_launch_context_path(paths, folder));
    // The listing gets its own duplicate, because closedir would otherwise close folder_fd, which
    // the caller still needs for openat.
    const int listing_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) {
        return fail(listing_error("failed to read temp directory: ", errno));
    }
    DirectoryListing listing(::fdopendir(listing_fd));
    if (listing.get() == nullptr) {
        const int error_number = errno;
        ::close(listing_fd);
        return fail(listing_error("failed to read temp directory: ", error_number));
    }
    ::rewinddir(listing.get());
    for (;;) {
        // readdir returns null both at the end and on error; only a reset errno tells the two
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return fail(listing_error("failed to read temp directory entry: ", errno));
            }
            return success<core::LauncherError>();
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const fs::path entry_path = folder / fs::path(std::string(name));
        // A failing check ends the sweep and the launch with it.
        ZORVEK_TRY(check_launch_context_path(paths, entry_path));
        if (!is_valid_utf8(name) || !is_launch_context_name(name)) {
            continue;
        }
        struct stat status {};
        // Only entries that stat as regular files are removed; folders with a matching name stay.
        if (::fstatat(folder_fd, entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
            (void)remove_launch_context(paths, entry_path);
        }
    }
}

}  // namespace

// Keys are written in a fixed order; an absent account login id becomes JSON null.
std::string serialize_launch_context(const LaunchContext& context) {
    std::string bytes;
    bytes.reserve(128);
    json::Writer writer(bytes, json::Layout::Compact);
    writer.begin_object();
    writer.key("ticketId");
    writer.string(context.ticket_id);
    writer.key("ticketSecret");
    writer.string(context.ticket_secret);
    writer.key("serverInstanceId");
    writer.string(context.server_instance_id);
    writer.key("host");
    writer.string(context.host);
    writer.key("udpPort");
    writer.u64(context.udp_port);
    writer.key("protocolVersion");
    writer.string(context.protocol_version);
    writer.key("expiresAtUtc");
    writer.string(context.expires_at_utc);
    writer.key("accountLoginId");
    writer.string_or_null(context.account_login_id);
    writer.end_object();
    return bytes;
}

fs::path launch_context_directory(const core::RuntimePaths& paths) { return paths.temp_dir / kFolderName; }

// Example: pid 4242 at 1.5 s after the epoch gives "launch-context-4242-1500000000.json"; a time
// before the epoch is clamped to 0.
std::string launch_context_file_name(pid_t pid, std::chrono::system_clock::time_point now) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const auto nanoseconds = since_epoch < 0 ? 0 : since_epoch;
    return std::string(kFilePrefix) + std::to_string(pid) + "-" + std::to_string(nanoseconds) + std::string(kFileSuffix);
}

// The check is lexical only: "..", "." and repeated separators are folded, and links are not
// resolved. A path outside the root gets the escapes-root error before the narrower
// contexts-folder test.
core::CoreResult<void> check_launch_context_path(const core::RuntimePaths& paths, const fs::path& path) {
    const fs::path normalized = core::normalize_path_lexically(path);
    if (!core::path_is_within(normalized, paths.root)) {
        return fail(escapes_root_error());
    }
    if (!core::path_is_within(normalized, core::normalize_path_lexically(paths.temp_dir) / kFolderName)) {
        return fail(filesystem_error("Launch context path is not allowed.", "launch context path escaped runtime temp",
                                     kOperation));
    }
    return success<core::LauncherError>();
}

core::CoreResult<void> remove_launch_context(const core::RuntimePaths& paths, const fs::path& path) {
    ZORVEK_TRY(check_launch_context_path(paths, path));
    // A file that is already gone counts as removed, so removing twice succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fail(core::with_source_message(filesystem_error("Local filesystem operation failed.",
                                                               "failed to remove launch context file", kCleanupOperation),
                                              posix::errno_text(errno)));
    }
    return success<core::LauncherError>();
}

// The file is removed first; its removal result is dropped, and the error reports the write's own
// error number.
core::LauncherError fail_launch_context_write(const core::RuntimePaths& paths, const fs::path& path, int error_number) {
    (void)remove_launch_context(paths, path);
    return core::with_source_message(
        filesystem_error("Launch context could not be written.", "failed to write launch context file", kOperation),
        posix::errno_text(error_number));
}

core::CoreResult<fs::path> write_launch_context(const core::RuntimePaths& paths, const LaunchContext& context) {
    // The temp folder must lie under the root before anything is created in it.
    if (!core::path_is_within(core::normalize_path_lexically(paths.temp_dir), paths.root)) {
        return fail(escapes_root_error());
    }
    const std::error_code error = core::make_directories(paths.temp_dir);
    if (error) {
        return fail(create_folder_error(error.value()));
    }

    const fs::path folder = launch_context_directory(paths);
    ZORVEK_TRY(check_launch_context_path(paths, folder));
    // Made private from the start; an existing folder is made private by the restriction below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(create_folder_error(errno));
    }
    auto folder_fd = open_restricted_launch_context_directory(folder);
    if (!folder_fd.ok()) {
        return std::move(folder_fd).failure();
    }

    // The sweep runs before the new file exists, so the file for this launch is never swept.
    ZORVEK_TRY(sweep_launch_contexts(paths, folder, folder_fd->get()));

    const std::string name = launch_context_file_name(::getpid(), std::chrono::system_clock::now());
    const fs::path path = folder / name;
    ZORVEK_TRY(check_launch_context_path(paths, path));
    const std::string bytes = serialize_launch_context(context);

    int fd_number = -1;
    do {
        // O_EXCL never reuses an existing file and O_NOFOLLOW refuses a link as the last name; the
        // open is retried only on EINTR.
        fd_number = ::openat(folder_fd->get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd_number < 0 && errno == EINTR);
    if (fd_number < 0) {
        // Nothing was created, so there is nothing to remove.
        return fail(create_file_error(errno));
    }
    posix::UniqueFd file(fd_number);
    // The mode asked for at creation passes through the umask; it is made exact before the first byte.
    if (auto restricted = restrict_launch_context_acl(file.get(), LaunchContextTarget::File); !restricted.ok()) {
        // The descriptor is closed before the file is removed.
        file.close();
        (void)remove_launch_context(paths, path);
        return std::move(restricted).failure();
    }
    if (const auto written = posix::write_all(file.get(), bytes); !written.ok()) {
        file.close();
        return fail(fail_launch_context_write(paths, path, written.error_or_eio()));
    }
    // A failing close can also report a failed write, so it is checked and the file is removed.
    if (const int closed = file.close(); closed != 0) {
        return fail(fail_launch_context_write(paths, path, closed));
    }
    return path;
}

}  // namespace zorvek::launch
