#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zorvek/core/state_machine.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::core {

// Download progress after each completed planned file; written, never read.
struct UpdateProgress {
    std::uint64_t overall_bytes_downloaded = 0;
    std::uint64_t total_bytes = 0;
    std::optional<std::string> current_file;
    std::uint64_t files_completed = 0;
    std::uint64_t total_files = 0;
    std::uint64_t bytes_per_second = 0;
    std::optional<std::uint64_t> estimated_remaining_seconds;
    LauncherState current_launcher_state = LauncherState::Downloading;

    friend bool operator==(const UpdateProgress&, const UpdateProgress&) = default;
};

// Writes the record as one JSON object in the writer's layout, members in declared order, absent values
// as null, the state by its written name.
void serialize_update_progress(json::Writer& writer, const UpdateProgress& progress);

}  // namespace zorvek::core
