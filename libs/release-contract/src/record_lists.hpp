#pragma once

// Reading a JSON array whose elements are all read by one element reader.
#include <utility>

#include "zorvek/json/read.hpp"

namespace zorvek::contract {

// json::read_array as a reader of its own (Source& -> json::Result<std::vector<T>>), for a record field
// or a whole document whose value is a list of what `read` reads.
template <class Read>
auto read_list(Read read) {
    return [read = std::move(read)](json::Source& source) { return json::read_array(source, read); };
}

}  // namespace zorvek::contract
