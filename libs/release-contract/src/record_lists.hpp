#pragma once

// Reading a JSON array whose elements are all read by one element reader.
#include <utility>
#include <vector>

#include "zorvek/json/reader.hpp"

namespace zorvek::contract {

// A reader (Source& -> json::Result<std::vector<T>>) of an array whose elements `read` reads in turn;
// the first element that fails ends the read.
template <class Read>
auto read_list(Read read) {
    using T = typename decltype(read(std::declval<json::Source&>()))::value_type;
    return [read](json::Source& source) -> json::Result<std::vector<T>> {
        std::vector<T> list;
        ZORVEK_TRY(source.begin_array());
        for (;;) {
            auto more = source.next_element();
            if (!more.ok()) {
                return std::move(more).failure();
            }
            if (!more.value()) {
                return list;
            }
            auto element = read(source);
            if (!element.ok()) {
                return std::move(element).failure();
            }
            list.push_back(std::move(element).value());
        }
    };
}

}  // namespace zorvek::contract
