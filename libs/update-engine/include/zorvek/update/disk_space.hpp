#pragma once

// The free space of a file system: the probe that a download asks before it stages anything.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "zorvek/core/error.hpp"

namespace zorvek::update {

// Tells how many bytes are free on the file system that holds a path.
class DiskSpaceProvider {
public:
    virtual ~DiskSpaceProvider() = default;
    virtual core::CoreResult<std::uint64_t> available_bytes(const std::filesystem::path& path) const = 0;
};

// The provider that asks the operating system (statvfs): the bytes an unprivileged process may still
// write on the file system of `path`. A path that cannot be inspected is a FILESYSTEM error of operation
// "disk_space.query".
std::shared_ptr<const DiskSpaceProvider> default_disk_space();

}  // namespace zorvek::update
