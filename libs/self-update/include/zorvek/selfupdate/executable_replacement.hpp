#pragma once

// Replacing the launcher's executable with a downloaded one: the new file is written beside the old
// one, checked, made durable and executable, and renamed over it, so the old file stays whole until
// the new one takes its name in one step.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/common/result.hpp"
#include "zorvek/selfupdate/minisign.hpp"

namespace zorvek::selfupdate {

// The file this process runs from (/proc/self/exe).
zorvek::Result<std::filesystem::path, std::string> running_executable();

// Nothing when this user may replace `executable` (a regular file in a folder the user may write
// to); otherwise why not. A launcher installed by the system's package manager lies in a folder only
// the administrator may change, and its updates come from the package manager.
std::optional<std::string> replacement_refusal(const std::filesystem::path& executable);

// Whether `bytes` begin with the header of an ELF executable for this machine (64-bit, little-endian,
// this architecture, an executable or position-independent executable); why not when they do not.
std::optional<std::string> elf_executable_refusal(std::string_view bytes);

// A new file beside the executable that receives the download. It is removed when the object goes
// away unless it was installed.
class StagedExecutable {
public:
    static zorvek::Result<StagedExecutable, std::string> create(const std::filesystem::path& executable);

    StagedExecutable(StagedExecutable&& other) noexcept;
    StagedExecutable& operator=(StagedExecutable&&) = delete;
    StagedExecutable(const StagedExecutable&) = delete;
    StagedExecutable& operator=(const StagedExecutable&) = delete;
    ~StagedExecutable();

    const std::filesystem::path& path() const noexcept { return path_; }

    zorvek::Result<void, std::string> append(std::string_view bytes);

    // Checks the whole file against the signature (the file is mapped, not copied, into memory).
    zorvek::Result<void, std::string> verify(const MinisignPublicKey& key, const MinisignSignature& signature) const;

    // Checks that the file is an ELF executable, makes it durable with the old file's permissions (and
    // at least read, write and execute for its owner), renames it over the executable and makes the
    // rename durable.
    zorvek::Result<void, std::string> install();

private:
    StagedExecutable(std::filesystem::path executable, std::filesystem::path path, posix::UniqueFd fd)
        : executable_(std::move(executable)), path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path executable_;
    std::filesystem::path path_;
    posix::UniqueFd fd_;
    bool installed_ = false;
};

}  // namespace zorvek::selfupdate
