/*
 * Reads a whole file of at most max_bytes, turning a read failure into one message that names the
 * path and the reader's reason.
 */
#include "input_file.hpp"

#include <utility>

#include "zorvek/common/file_read.hpp"

namespace zorvek::devtool {

zorvek::Result<std::string, std::string> read_input_file(const std::string& path, std::uint64_t max_bytes) {
    auto bytes = zorvek::read_whole_file(path, max_bytes);
    if (!bytes.ok()) {
        return zorvek::fail("cannot read " + path + ": " + bytes.error().message);
    }
    return std::move(bytes).value();
}

}  // namespace zorvek::devtool
