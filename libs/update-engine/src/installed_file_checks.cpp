#include "zorvek/update/installed_file_checks.hpp"

#include <filesystem>
#include <optional>

#include "zorvek/common/ordered_parallel.hpp"
#include "zorvek/core/file_verifier.hpp"

namespace zorvek::update {

namespace {

namespace fs = std::filesystem;

// The game-folder paths of the files, in order, up to the first that cannot be resolved.
struct ResolvedPaths {
    std::vector<fs::path> paths;
    std::optional<core::LauncherError> failure;  // of the file at index paths.size()
};

template <class File>
ResolvedPaths resolve_paths(const core::RuntimePaths& runtime, std::span<const File> files) {
    ResolvedPaths resolved;
    resolved.paths.reserve(files.size());
    for (const auto& file : files) {
        auto path = core::managed_game_path(runtime, file.path);
        if (!path.ok()) {
            resolved.failure = std::move(path).error();
            break;
        }
        resolved.paths.push_back(std::move(path).value());
    }
    return resolved;
}

}  // namespace

core::CoreResult<std::vector<bool>> check_manifest_files_on_disk(const core::RuntimePaths& paths,
                                                                 std::span<const contract::ManifestFile> files) {
    auto resolved = resolve_paths(paths, files);
    const std::size_t count = resolved.paths.size();
    // One byte per file: threads write distinct elements, which a packed vector<bool> cannot take.
    std::vector<unsigned char> valid(count, 0);
    std::vector<std::optional<core::LauncherError>> errors(count);
    const std::size_t stop = run_indexed_until_stop(count, parallel_worker_count(count), [&](std::size_t i) {
        auto checked = core::check_installed_file(resolved.paths[i], files[i].size_bytes, files[i].sha256);
        if (!checked.ok()) {
            errors[i] = std::move(checked).error();
            return true;
        }
        valid[i] = checked.value() ? 1 : 0;
        return false;
    });
    if (stop < count) {
        return fail(std::move(*errors[stop]));
    }
    if (resolved.failure) {
        return fail(std::move(*resolved.failure));
    }
    return std::vector<bool>(valid.begin(), valid.end());
}

core::CoreResult<bool> verify_installed_files(const core::RuntimePaths& paths,
                                              std::span<const core::InstalledFile> files) {
    auto resolved = resolve_paths(paths, files);
    const std::size_t count = resolved.paths.size();
    const std::size_t stop = run_indexed_until_stop(count, parallel_worker_count(count), [&](std::size_t i) {
        return !core::verify_downloaded_file(resolved.paths[i], files[i].sha256, files[i].size_bytes).ok();
    });
    if (stop < count) {
        return false;
    }
    if (resolved.failure) {
        return fail(std::move(*resolved.failure));
    }
    return true;
}

}  // namespace zorvek::update
