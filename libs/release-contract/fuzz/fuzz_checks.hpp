#pragma once

// Checks shared by the libFuzzer targets of the release documents: an invariant that does not hold
// aborts, so that libFuzzer keeps the input that broke it.
#include <cstdlib>
#include <string>
#include <string_view>

#include "zorvek/json/error.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::fuzz {

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A read error has a text and a place inside the input.
inline void check_error(const json::Error& error, std::size_t size) {
    require(!error.message.empty());
    require(error.line >= 1);
    require(error.column <= size + 1);
    require(json::format_error(error).find(" at line ") != std::string::npos);
}

// Writes a record in both layouts with `write` and reads each text back with `read`: what comes back
// must equal what was written.
template <class Record, class Write, class Read>
void require_round_trip(const Record& record, Write write, Read read) {
    for (const json::Layout layout : {json::Layout::Compact, json::Layout::Pretty}) {
        std::string text;
        json::Writer writer(text, layout);
        write(writer, record);
        auto again = json::read_document(text, read);
        require(again.ok());
        require(again.value() == record);
    }
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace zorvek::fuzz
