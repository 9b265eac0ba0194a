#pragma once

// Clearing the download cache: the launcher's download cache and temporary folders are emptied, and the
// staging folders whose plan cannot be read are deleted.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

struct CacheCleanupResultDto {
    // Entries removed directly inside `cache/downloads` and `temp` (a folder counts once, whatever it held).
    std::uint64_t removed_download_entries = 0;
    // Staging folders removed because their plan.json cannot be read or parsed.
    std::uint64_t removed_staging_directories = 0;

    friend bool operator==(const CacheCleanupResultDto&, const CacheCleanupResultDto&) = default;
};

// Empties the download cache ("cache.downloads") and the temporary folder ("cache.temp"), then removes the
// staging folders without a readable plan. Staging folders with a readable plan (finished downloads, and
// interrupted applies that the next start-up rolls back) stay, as do the rollback folder, the logs, the
// database and the diagnostics. The first error ends the cleanup; what was removed before it stays removed.
core::CoreResult<CacheCleanupResultDto> clear_cache(const UpdateService& service);

// Removes everything directly inside `folder` and gives the number of entries removed; the folder stays.
// A folder is removed with its contents, a file or a link by itself (a link is never followed). A missing
// folder gives 0. Failures are FILESYSTEM with `operation` and the operating system's text as source.
core::CoreResult<std::uint64_t> empty_cache_directory(const std::filesystem::path& folder, std::string_view operation);

// {"removed_download_entries":N,"removed_staging_directories":M} in the writer's layout.
void write_cache_cleanup_result(json::Writer& writer, const CacheCleanupResultDto& result);

}  // namespace zorvek::update
