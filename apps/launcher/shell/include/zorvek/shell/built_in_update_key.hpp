#pragma once

// The production public update key document the build embedded (the CMake setting
// ZORVEK_PRODUCTION_UPDATE_KEY_FILE), or nothing when it named none.

#include <optional>
#include <string_view>

namespace zorvek::shell {

std::optional<std::string_view> built_in_update_key_document();

}  // namespace zorvek::shell
