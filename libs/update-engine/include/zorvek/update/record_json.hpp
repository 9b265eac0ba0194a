#pragma once

// The JSON text of one record, made by its writer in either layout: the command results and events
// use the compact form, the diagnostics export the pretty one, and both come from the same writer.

#include <string>
#include <utility>

#include "zorvek/json/writer.hpp"

namespace zorvek::update {

template <class Record, class Write>
std::string record_json_text(const Record& record, json::Layout layout, Write&& write) {
    std::string text;
    json::Writer writer(text, layout);
    std::forward<Write>(write)(writer, record);
    return text;
}

}  // namespace zorvek::update
