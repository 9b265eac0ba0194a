#pragma once

// Independent copies of the engine's records. The records own all their texts and lists, so a copy
// shares nothing with its original; these name the places where the engine relies on that (one error
// going both into a state-machine event and back to the caller, the staging areas the start-up resume
// works through). Plans are not copied but shared (SharedUpdatePlan).

#include "zorvek/core/error.hpp"
#include "zorvek/update/staging_area.hpp"

namespace zorvek::update {

inline core::LauncherError clone_launcher_error(const core::LauncherError& error) { return error; }
inline StagingArea clone_staging_area(const StagingArea& area) { return area; }

}  // namespace zorvek::update
