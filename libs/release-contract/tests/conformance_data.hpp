#pragma once

// Loads a JSON file of the conformance data under testdata/ as a generic JSON value.

#include <string>

#include "zorvek/common/file_read.hpp"
#include "zorvek/json/reader.hpp"

namespace zorvek::contract::testing {

// The parsed document, or an error naming the file.
inline json::Result<json::Value> load_conformance_json(const std::string& relative_path) {
    const std::string path = std::string(ZORVEK_TESTDATA) + "/" + relative_path;
    const auto bytes = read_whole_file(path);
    if (!bytes.ok() || bytes->empty()) {
        return fail(json::Error{"cannot read " + path, 0, 0});
    }
    return json::parse_document(bytes.value());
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
