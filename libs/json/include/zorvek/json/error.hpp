#pragma once

#include <cstddef>
#include <string>

#include "zorvek/common/result.hpp"

namespace zorvek::json {

// Where a reader stands: the line (1-based) and the number of bytes consumed on that line, so the
// column of a byte is 1-based and a position at the very start of a line has column 0.
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;

    friend bool operator==(const Position&, const Position&) = default;
};

// A failure to read JSON: a message such as "missing field `path`" and the place where reading stood.
struct Error {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 0;
    // True when the JSON itself was sound and a value of the right kind broke the rule of the type it
    // was read into (a path, a digest, a time); the message then names that rule.
    bool value_rule = false;

    friend bool operator==(const Error&, const Error&) = default;
};

// The display text of a read failure: the message, then " at line L column C".
std::string format_error(const Error& error);

template <class T>
using Result = zorvek::Result<T, Error>;

}  // namespace zorvek::json
