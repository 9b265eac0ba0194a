#pragma once

#include <cstdint>
#include <string>

#include "zorvek/common/result.hpp"

namespace zorvek::devtool {

// The whole content of a file named on the command line, at most `max_bytes` long, or the text of why it
// cannot be read ("cannot read PATH: REASON").
zorvek::Result<std::string, std::string> read_input_file(const std::string& path, std::uint64_t max_bytes);

}  // namespace zorvek::devtool
