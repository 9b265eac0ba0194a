#pragma once

// The database code names the UTF-8 validity check of libs/common as detail::is_valid_utf8.
#include "zorvek/common/text.hpp"

namespace zorvek::core::detail {

using zorvek::is_valid_utf8;

}  // namespace zorvek::core::detail
