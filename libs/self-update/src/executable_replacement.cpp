/*
 * Replaces the launcher's executable with a downloaded file. StagedExecutable::create makes a
 * hidden temporary file in the executable's own folder, so that the final rename stays within one
 * filesystem. The caller then calls append for each received block, verify to check the minisign
 * signature over a read-only mapping of the file, and install to check the ELF header, copy the
 * old permissions, flush, close, rename over the executable and flush the folder. Until install
 * has renamed the file, the destructor deletes it, so any failure leaves only the old executable
 * in place.
 */
#include "zorvek/selfupdate/executable_replacement.hpp"

#include <elf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zorvek::selfupdate {

namespace {

#if defined(__x86_64__)
// The ELF machine value a downloaded header must carry, chosen at build time for x86-64 or
// AArch64.
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#endif

// Builds text such as "cannot inspect /path/to/launcher: " followed by the errno text.
std::string system_error(std::string_view what, const std::filesystem::path& path, int error_number) {
    return std::string(what) + " " + path.string() + ": " + posix::errno_text(error_number);
}

// A read-only mapping of a whole file; an empty file maps to an empty view.
class FileMapping {
public:
    static zorvek::Result<FileMapping, std::string> of(int fd, const std::filesystem::path& path) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            return fail(system_error("cannot inspect", path, errno));
        }
        const auto size = static_cast<std::size_t>(info.st_size);
        // An mmap of length zero fails, so an empty file gives a null mapping instead, and bytes()
        // turns that into an empty view.
        if (size == 0) {
            return FileMapping(nullptr, 0);
        }
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            return fail(system_error("cannot map", path, errno));
        }
        return FileMapping(data, size);
    }
    // The source is left null, so its destructor does not unmap the region this object now owns.
    FileMapping(FileMapping&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    FileMapping& operator=(FileMapping&&) = delete;
    ~FileMapping() {
        if (data_ != nullptr) {
            ::munmap(data_, size_);
        }
    }
    std::string_view bytes() const noexcept {
        return data_ == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data_), size_);
    }

private:
    FileMapping(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
};

}  // namespace

zorvek::Result<std::filesystem::path, std::string> running_executable() {
    std::vector<char> buffer(4096);
    // readlink does not add a terminating NUL, so the path is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
        return fail("cannot find the running executable: " + posix::errno_text(errno));
    }
    // A result that fills the whole buffer may be truncated, so 4096 bytes or more is refused
    // rather than used.
    if (static_cast<std::size_t>(length) >= buffer.size()) {
        return fail(std::string("cannot find the running executable: its path is too long"));
    }
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

std::optional<std::string> replacement_refusal(const std::filesystem::path& executable) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link at this path fails the regular-file test
    // below.
    if (::lstat(executable.c_str(), &info) != 0) {
        return system_error("cannot inspect the launcher at", executable, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return "the launcher at " + executable.string() + " is not a regular file, so it cannot be replaced";
    }
    const std::filesystem::path folder = executable.parent_path();
    // Creating the staged file and renaming it both need write and search permission on the
    // folder. AT_EACCESS checks these with the effective user and group ids.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return "the launcher at " + executable.string() +
               " cannot be replaced by this user; the system's package manager updates it";
    }
    return std::nullopt;
}

std::optional<std::string> elf_executable_refusal(std::string_view bytes) {
    // The size is checked before the memcpy below, so copying the 64-bit header never reads past
    // the bytes.
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        return std::string("the downloaded file is not an ELF executable");
    }
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return std::string("the downloaded file is not a 64-bit little-endian ELF file");
    }
    // ET_DYN is accepted as well as ET_EXEC because position-independent executables carry that
    // type.
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
        return std::string("the downloaded ELF file is not an executable");
    }
    if (header.e_machine != kMachine) {
        return std::string("the downloaded executable is for another processor");
    }
    return std::nullopt;
}

zorvek::Result<StagedExecutable, std::string> StagedExecutable::create(const std::filesystem::path& executable) {
    // For /opt/z/launcher the pattern is "/opt/z/.launcher.update-XXXXXX". mkostemp fills in the
    // six X's in place, so the pattern then holds the real path, and it creates the file with mode
    // 0600.
    std::string pattern =
        (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(system_error("cannot create the new launcher file beside", executable, errno));
    }
    return StagedExecutable(executable, pattern, posix::UniqueFd(fd));
}

StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : executable_(std::move(other.executable_)),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      installed_(std::exchange(other.installed_, true)) {}

StagedExecutable::~StagedExecutable() {
    // Each failure before the rename leaves installed_ false, so the partial or unverified file is
    // removed.
    if (!installed_ && !path_.empty()) {
        ::unlink(path_.c_str());
    }
}

zorvek::Result<void, std::string> StagedExecutable::append(std::string_view bytes) {
    // Blocks are written at the descriptor's current offset, so the file holds them in the order
    // append was called.
    const posix::WriteOutcome written = posix::write_all(fd_.get(), bytes);
    if (!written.ok()) {
        return fail("cannot write " + path_.string() + ": " + written.text());
    }
    return {};
}

zorvek::Result<void, std::string> StagedExecutable::verify(const MinisignPublicKey& key,
                                                           const MinisignSignature& signature) const {
    // The mapping is taken through the same descriptor, so it sees every block appended so far.
    // verify belongs after the last append.
    auto mapping = FileMapping::of(fd_.get(), path_);
    if (!mapping.ok()) {
        return std::move(mapping).failure();
    }
    return verify_minisign(key, signature, mapping.value().bytes());
}

zorvek::Result<void, std::string> StagedExecutable::install() {
    {
        // The inner scope unmaps the file before its permissions are changed and it is closed and
        // renamed.
        auto mapping = FileMapping::of(fd_.get(), path_);
        if (!mapping.ok()) {
            return std::move(mapping).failure();
        }
        if (auto refusal = elf_executable_refusal(mapping.value().bytes())) {
            return fail(std::move(*refusal));
        }
    }
    struct stat old_file {};
    if (::stat(executable_.c_str(), &old_file) != 0) {
        return fail(system_error("cannot inspect", executable_, errno));
    }
    // For example, an old mode of 0755 stays 0755, while 0550 becomes 0750, so the owner can
    // always run and later replace the file.
    const mode_t mode = (old_file.st_mode & 0777) | S_IRWXU;
    if (::fchmod(fd_.get(), mode) != 0) {
        return fail(system_error("cannot make executable", path_, errno));
    }
    // The data is flushed before the rename, so after a crash the launcher's name never points at
    // a file whose contents were not written yet.
    if (::fsync(fd_.get()) != 0) {
        return fail(system_error("cannot flush", path_, errno));
    }
    if (const int error = fd_.close(); error != 0) {
        return fail(system_error("cannot close", path_, error));
    }
    // rename replaces the target in one step. If it fails, the old executable is untouched and the
    // destructor deletes the staged file.
    if (::rename(path_.c_str(), executable_.c_str()) != 0) {
        return fail("cannot replace " + executable_.string() + " with " + path_.string() + ": " +
                    posix::errno_text(errno));
    }
    installed_ = true;
    // The rename has happened and the new launcher answers to the old name from now on; flushing the
    // folder only makes that survive a crash, and a failure to flush cannot undo it.
    posix::UniqueFd folder_fd =
        posix::open_retrying(executable_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped, and install still reports success because the
    // rename has already taken effect.
    if (folder_fd.valid()) {
        ::fsync(folder_fd.get());
    }
    return {};
}

}  // namespace zorvek::selfupdate
