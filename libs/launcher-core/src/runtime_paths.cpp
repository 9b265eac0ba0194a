/*
 * Derives the launcher's runtime folder layout from a root, which comes from an override or from
 * the platform's application-data environment. It normalizes paths lexically as text, checks
 * containment one component at a time, and creates the folders. ComponentCursor underlies both
 * normalization and containment. runtime_paths_from_root fixes every folder relative to the
 * normalized root, and create_runtime_directories and resolve_managed_game_path both reject paths
 * that leave that root. Folders are created one level at a time with lstat, so a symbolic link
 * along the way is refused rather than followed.
 */
#include "zorvek/core/runtime_paths.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "zorvek/common/text.hpp"
#include "zorvek/core/file_modes.hpp"

namespace zorvek::core {

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = '/';

// A path counts as absolute only when its text starts with '/'; an empty string is relative.
bool is_absolute_text(std::string_view text) noexcept { return !text.empty() && text.front() == kSeparator; }

// Walks the components of a path one at a time without keeping them: "/" for a leading root, then every
// name; empty names and "." are skipped.
class ComponentCursor {
public:
    explicit ComponentCursor(std::string_view text) noexcept : text_(text), root_(is_absolute_text(text)) {}

    // The next component; nothing once the path has ended.
    std::optional<std::string_view> next() noexcept {
        if (root_) {
            root_ = false;
            return std::string_view("/");
        }
        // The <= lets a final name with no separator after it be read. Example: "/a//b/" yields
        // "/", "a" and "b", and the empty names between the doubled and trailing separators are
        // skipped.
        while (start_ <= text_.size()) {
            std::size_t end = text_.find(kSeparator, start_);
            if (end == std::string_view::npos) {
                end = text_.size();
            }
            const std::string_view name = text_.substr(start_, end - start_);
            // When no separator was found, start_ becomes size()+1, which ends the loop on the
            // next call.
            start_ = end + 1;
            if (!name.empty() && name != ".") {
                return name;
            }
        }
        return std::nullopt;
    }

private:
    std::string_view text_;
    bool root_;
    std::size_t start_ = 0;
};

// Every component of a path, as ComponentCursor walks them.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> parts;
    ComponentCursor cursor(text);
    while (const auto part = cursor.next()) {
        parts.push_back(*part);
    }
    return parts;
}

// normalize_path_lexically on text: names are appended as they come and a `..` cuts the last one off again.
std::string normalized_text(std::string_view text) {
    // A leading "/" is written up front, so a `..` can trim back to it but never remove it.
    std::string out = is_absolute_text(text) ? "/" : "";
    out.reserve(text.size() + 1);
    ComponentCursor cursor(text);
    while (const auto part = cursor.next()) {
        // The root is already in out.
        if (*part == "/") {
            continue;
        }
        if (*part == "..") {
            // The last name runs from the last separator to the end; a root's separator stays.
            const std::size_t separator = out.rfind(kSeparator);
            if (separator == std::string::npos) {
                out.clear();
            } else {
                // Traces: "/a/b/../c" gives "/a/c"; "/a/.." rfinds index 0 and resizes to "/".
                // "a/b/.." gives "a". A relative "a/.." or a leading relative ".." finds no
                // separator and clears out, so it leaves nothing behind.
                out.resize(separator == 0 ? 1 : separator);
            }
            continue;
        }
        // A separator goes between names only, not after a root "/" that already ends out, nor
        // before the first name of a relative path.
        if (!out.empty() && out.back() != kSeparator) {
            out.push_back(kSeparator);
        }
        out.append(*part);
    }
    return out;
}

// path_is_within on text.
bool text_is_within(std::string_view path, std::string_view base) noexcept {
    // Containment holds when base runs out first. Example: "/r/game/x" is within "/r", "/rx" is
    // not ("rx" != "r"), and equal paths are within. No `..` is resolved here, so "/r/../etc"
    // still counts as within "/r"; callers pass normalized text where that matters.
    ComponentCursor path_parts(path);
    ComponentCursor base_parts(base);
    for (;;) {
        const auto base_part = base_parts.next();
        if (!base_part) {
            return true;
        }
        const auto path_part = path_parts.next();
        if (!path_part || *path_part != *base_part) {
            return false;
        }
    }
}

std::optional<std::string> environment_value(const char* name) {
    // An unset variable gives nullopt, while one set to an empty value gives an empty string,
    // which callers treat differently.
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// The path is left empty; only creation and link errors carry one.
RuntimePathError path_error(RuntimePathErrorKind kind) { return RuntimePathError{kind, {}}; }

// Makes `folder` (which lies under `root`; `normalized` is its lexical normal form) one level at a time
// below the root, refusing every level that is a symbolic link instead of going through it. A failure to
// create names `folder` as stored.
RuntimePathResult<void> create_folder_below_root(const fs::path& root, const fs::path& folder,
                                                 const fs::path& normalized) {
    const auto cannot_create = [&] {
        return fail(RuntimePathError{RuntimePathErrorKind::CreateDirectory, display_path(folder)});
    };
    // Any result from make_directories that tests true is treated as a failure to create.
    if (make_directories(root)) {
        return cannot_create();
    }
    // The root's own components are skipped. Example: root "/h/u/Z" has 4 components ("/", h, u,
    // Z), so for "/h/u/Z/launcher/config" only launcher and config are walked. This relies on
    // normalized starting with the root, which create_runtime_directories checks first.
    const std::size_t root_depth = components(root.native()).size();
    const auto names = components(normalized.native());
    fs::path current = root;
    for (std::size_t i = root_depth; i < names.size(); ++i) {
        current /= std::string(names[i]);
        struct stat info {};
        // lstat, not stat, so a link at this level is seen as the link itself and not as its
        // target.
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return cannot_create();
            }
            // EEXIST is tolerated because another process may make the same folder between the
            // lstat and the mkdir.
            if (::mkdir(current.c_str(), kFolderMode) != 0 && errno != EEXIST) {
                return cannot_create();
            }
            // Whatever stands there now (also one made by someone else meanwhile) is judged below.
            if (::lstat(current.c_str(), &info) != 0) {
                return cannot_create();
            }
        }
        // A link is refused even if it points at a directory.
        if (S_ISLNK(info.st_mode)) {
            return fail(RuntimePathError{RuntimePathErrorKind::LinkedDirectory, display_path(current)});
        }
        if (!S_ISDIR(info.st_mode)) {
            return cannot_create();
        }
    }
    return {};
}

}  // namespace

std::string format_runtime_path_error(const RuntimePathError& error) {
    // Only CreateDirectory and LinkedDirectory append the stored path; the return after the switch
    // covers values outside the enum.
    switch (error.kind) {
        case RuntimePathErrorKind::EmptyOverride: return "ZORVEK_HOME environment override cannot be empty";
        case RuntimePathErrorKind::RelativeOverride: return "ZORVEK_HOME environment override must be absolute";
        case RuntimePathErrorKind::NoAppDataDirectory:
            return "operating system application data directory is unavailable";
        case RuntimePathErrorKind::EscapesRoot: return "runtime path escapes the configured runtime root";
        case RuntimePathErrorKind::CreateDirectory: return "failed to create runtime directory: " + error.path;
        case RuntimePathErrorKind::LinkedDirectory: return "runtime directory is a symbolic link: " + error.path;
    }
    return "runtime path error";
}

std::string display_path(const fs::path& path) { return utf8_lossy(path.native()); }

fs::path normalize_path_lexically(const fs::path& path) { return fs::path(normalized_text(path.native())); }

bool path_is_within(const fs::path& path, const fs::path& base) { return text_is_within(path.native(), base.native()); }

// Normalizes first and accepts only absolute text. An empty or blank root normalizes to "" and
// fails as RelativeOverride. Example: "/d/Z/./x/.." becomes "/d/Z", giving launcher_dir
// "/d/Z/launcher", downloads_dir "/d/Z/launcher/cache/downloads" and staging_dir
// "/d/Z/game/.staging".
RuntimePathResult<RuntimePaths> runtime_paths_from_root(const fs::path& root) {
    fs::path normalized = normalize_path_lexically(root);
    if (!is_absolute_text(normalized.native())) {
        return fail(path_error(RuntimePathErrorKind::RelativeOverride));
    }
    RuntimePaths paths;
    paths.launcher_dir = normalized / "launcher";
    paths.config_dir = paths.launcher_dir / "config";
    paths.cache_dir = paths.launcher_dir / "cache";
    paths.logs_dir = paths.launcher_dir / "logs";
    paths.temp_dir = paths.launcher_dir / "temp";
    paths.game_dir = normalized / "game";
    paths.staging_dir = paths.game_dir / ".staging";
    paths.rollback_dir = paths.game_dir / ".rollback";
    paths.downloads_dir = paths.cache_dir / "downloads";
    paths.diagnostics_dir = paths.launcher_dir / "diagnostics";
    paths.database_dir = paths.launcher_dir / "database";
    paths.database_path = paths.database_dir / "launcher.sqlite3";
    // Moved only after every folder has been derived from it.
    paths.root = std::move(normalized);
    return paths;
}

AppDataEnvironment read_app_data_environment() {
    return AppDataEnvironment{
        environment_value("LOCALAPPDATA"),
        environment_value("XDG_DATA_HOME"),
        environment_value("HOME"),
    };
}

// Precedence: LOCALAPPDATA if set at all, then an absolute XDG_DATA_HOME, then a non-empty HOME
// plus ".local/share", else an error. Example: HOME=/home/u with XDG unset gives
// "/home/u/.local/share". An empty LOCALAPPDATA yields the relative "ZorvekOnline" root, which
// runtime_paths_from_root rejects.
RuntimePathResult<fs::path> local_app_data_directory(const AppDataEnvironment& environment) {
    if (environment.local_app_data) {
        return fs::path(*environment.local_app_data);
    }
    // A relative XDG_DATA_HOME is invalid by its own convention and is passed over, like an empty one.
    if (environment.xdg_data_home && is_absolute_text(*environment.xdg_data_home)) {
        return fs::path(*environment.xdg_data_home);
    }
    if (environment.home && !environment.home->empty()) {
        return fs::path(*environment.home) / ".local" / "share";
    }
    return fail(path_error(RuntimePathErrorKind::NoAppDataDirectory));
}

RuntimePathResult<RuntimePaths> runtime_paths_from_app_data(const AppDataEnvironment& environment) {
    auto folder = local_app_data_directory(environment);
    if (!folder.ok()) {
        return std::move(folder).failure();
    }
    return runtime_paths_from_root(folder.value() / "ZorvekOnline");
}

RuntimePathResult<RuntimePaths> runtime_paths_from_local_app_data() {
    return runtime_paths_from_app_data(read_app_data_environment());
}

RuntimePathResult<RuntimePaths> runtime_paths_for_production(std::optional<std::string_view> zorvek_home,
                                                            const AppDataEnvironment& environment) {
    // A present ZORVEK_HOME replaces the app-data lookup entirely. It is trimmed, and a blank one
    // fails as RelativeOverride, not EmptyOverride.
    if (zorvek_home) {
        return runtime_paths_from_root(fs::path(std::string(trim_unicode_white_space(*zorvek_home))));
    }
    return runtime_paths_from_app_data(environment);
}

RuntimePathResult<fs::path> runtime_root_from_override(const fs::path& repository_root,
                                                       std::optional<std::string_view> override_text) {
    // Development differs from production: an absent override uses the repository's local/runtime,
    // and a blank one fails as EmptyOverride. The result is not normalized here.
    if (!override_text) {
        return repository_root / "local" / "runtime";
    }
    const std::string_view trimmed = trim_unicode_white_space(*override_text);
    if (trimmed.empty()) {
        return fail(path_error(RuntimePathErrorKind::EmptyOverride));
    }
    if (!is_absolute_text(trimmed)) {
        return fail(path_error(RuntimePathErrorKind::RelativeOverride));
    }
    return fs::path(std::string(trimmed));
}

std::optional<std::string> read_zorvek_home() {
    auto value = environment_value("ZORVEK_HOME");
    // A value that is not valid UTF-8 is treated as unset, so development falls back to the
    // repository default.
    if (value && !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

RuntimePathResult<fs::path> runtime_root_for_development(const fs::path& repository_root) {
    const auto value = read_zorvek_home();
    return runtime_root_from_override(repository_root,
                                      value ? std::optional<std::string_view>(*value) : std::nullopt);
}

// The value of the ZORVEK_SOURCE_ROOT macro, fixed at build time.
fs::path source_checkout_root() { return fs::path(ZORVEK_SOURCE_ROOT); }

RuntimePathResult<void> create_runtime_directories(const RuntimePaths& paths) {
    const std::array<const fs::path*, 11> folders{
        &paths.launcher_dir, &paths.config_dir,  &paths.cache_dir,     &paths.logs_dir,
        &paths.temp_dir,     &paths.staging_dir, &paths.rollback_dir,  &paths.game_dir,
        &paths.downloads_dir, &paths.diagnostics_dir, &paths.database_dir,
    };
    // Folders are checked and created in array order. The first failure stops the rest and leaves
    // the folders already made in place.
    for (const fs::path* folder : folders) {
        const fs::path normalized = normalize_path_lexically(*folder);
        // The normalized form is tested, so a `..` cannot lead a folder out of the root before
        // anything is created.
        if (!path_is_within(normalized, paths.root)) {
            return fail(path_error(RuntimePathErrorKind::EscapesRoot));
        }
        ZORVEK_TRY(create_folder_below_root(paths.root, *folder, normalized));
    }
    return {};
}

RuntimePathResult<fs::path> resolve_managed_game_path(const RuntimePaths& paths, std::string_view relative_path) {
    // Called for every file of a release, so the forms are judged as text, without a path object apiece.
    fs::path joined = paths.game_dir / relative_path;
    // Example: with game_dir "/r/game", "a/../.staging/f" normalizes to "/r/game/.staging/f" and
    // is refused below. "../launcher/x" normalizes to "/r/launcher/x", which is within the root
    // and not in staging or rollback, so it passes.
    const std::string normalized = normalized_text(joined.native());
    if (!text_is_within(normalized, paths.root.native())) {
        return fail(path_error(RuntimePathErrorKind::EscapesRoot));
    }
    // Both forms are tested: the joined one as written, and the normalized one so that a `..` cannot lead
    // back into the staging or rollback folder.
    for (const std::string_view form : {std::string_view(joined.native()), std::string_view(normalized)}) {
        if (text_is_within(form, paths.staging_dir.native()) || text_is_within(form, paths.rollback_dir.native())) {
            return fail(path_error(RuntimePathErrorKind::EscapesRoot));
        }
    }
    // The joined form is returned as written, with any `..` left unresolved.
    return joined;
}

}  // namespace zorvek::core
