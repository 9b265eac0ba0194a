#pragma once

// Collects the status and header fields of an answer from the header lines that libcurl hands over one
// at a time. Every status line starts a new head, so interim 1xx answers leave nothing behind.

#include <cstdint>
#include <string_view>

#include "zorvek/http/message.hpp"

namespace zorvek::http::detail {

class HeadParser {
public:
    enum class Line : std::uint8_t { Status, Field, End, Other };

    // One line with its line ending.
    Line feed(std::string_view line);

    int status() const noexcept { return status_; }
    bool interim() const noexcept { return status_ >= 100 && status_ < 200; }
    ResponseHead head() const { return ResponseHead{status_, fields_}; }

private:
    int status_ = 0;
    Headers fields_;
};

}  // namespace zorvek::http::detail
