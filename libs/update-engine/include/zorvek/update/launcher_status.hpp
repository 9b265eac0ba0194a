#pragma once

// The status record the front end shows, how it is derived, and its JSON form.

#include <optional>
#include <string>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/core/installed_release.hpp"
#include "zorvek/core/state_machine.hpp"
#include "zorvek/core/update_progress.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/update_status_snapshot.hpp"

namespace zorvek::update {

struct LauncherStatusDto {
    // The effective state: `launching` while a launch runs, else the engine's state.
    core::LauncherState state = core::LauncherState::Idle;
    bool play_enabled = false;
    std::optional<std::string> installed_version;
    std::optional<std::string> target_version;
    bool update_required = false;
    std::optional<std::string> operation_id;
    std::string status_text;
    std::optional<core::LauncherErrorDto> last_error;
    std::optional<core::UpdateProgress> progress;

    friend bool operator==(const LauncherStatusDto&, const LauncherStatusDto&) = default;
};

// The Portuguese text the front end shows for a state.
std::string_view launcher_status_text(core::LauncherState state) noexcept;

// What the status record is made of, besides the engine's snapshot.
struct LauncherStatusSources {
    bool launch_in_progress = false;
    std::optional<core::InstalledRelease> installed_release;
    std::optional<core::LauncherErrorDto> last_error;
    std::optional<core::UpdateProgress> last_progress;
};

LauncherStatusDto derive_launcher_status(const UpdateStatusSnapshot& snapshot, LauncherStatusSources sources);

// The record as one JSON object in the writer's layout: "state", "playEnabled", "installedVersion",
// "targetVersion", "updateRequired", "operationId", "statusText", "lastError", "progress"; absent values
// as null, the error and the progress as nested objects.
void write_launcher_status(json::Writer& writer, const LauncherStatusDto& status);

}  // namespace zorvek::update
