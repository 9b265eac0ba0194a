#pragma once

#include <string_view>

#include "zorvek/core/error.hpp"

namespace zorvek::update {

// Whether `left` ranks above `right`: SemVer 2.0.0 precedence, then, between versions of equal
// precedence, the build metadata (none ranking below any). Both texts must be strict SemVer; the first
// that is not fails with MANIFEST_VALIDATION "Semantic version is invalid." (operation
// "version.compare"), naming the side.
core::CoreResult<bool> compare_versions(std::string_view left, std::string_view right);

}  // namespace zorvek::update
