#pragma once

// The partial file of a download: while a game file is fetched it lies beside its final place under its
// file name followed by ".part", so an interrupted fetch can be continued from its length.

#include <cstdint>
#include <filesystem>

#include "zorvek/core/error.hpp"

namespace zorvek::update {

// `bin/app.dat` -> `bin/app.dat.part`. A destination without a file name, or whose name is not UTF-8,
// fails with FILESYSTEM "download destination has no file name: {path}" (operation "download.part_path").
core::CoreResult<std::filesystem::path> partial_download_path(const std::filesystem::path& destination);

// The length of the partial file, 0 when there is none. The entry itself is measured, never what a link
// names. Any failure other than its absence is FILESYSTEM "failed to inspect partial download {path}"
// (operation "download.part_len").
core::CoreResult<std::uint64_t> partial_download_len(const std::filesystem::path& partial);

}  // namespace zorvek::update
