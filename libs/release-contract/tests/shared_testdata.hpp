#pragma once

// Loads a JSON file of the shared conformance data as a generic JSON value.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "zorvek/json/reader.hpp"

namespace zorvek::contract::testing {

inline std::string read_file_bytes(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The parsed document, or an error naming the file.
inline json::Result<json::Value> load_shared_json(const std::string& relative_path) {
    const std::string path = std::string(ZORVEK_SHARED_TESTDATA) + "/" + relative_path;
    const std::string bytes = read_file_bytes(path);
    if (bytes.empty()) {
        return fail(json::Error{"cannot read " + path, 0, 0});
    }
    return json::parse_document(bytes);
}

// The member `key` of an object, or nullptr.
inline const json::Value* member(const json::Value& object, std::string_view key) {
    for (const auto& m : object.members) {
        if (m.key == key) {
            return &m.value;
        }
    }
    return nullptr;
}

}  // namespace zorvek::contract::testing
