#pragma once

#include <optional>
#include <string>

namespace zorvek::update {

// The text of an optional checked value (a version or a time), absent when the value is absent.
template <class Value>
std::optional<std::string> optional_text(const std::optional<Value>& value) {
    if (!value) {
        return std::nullopt;
    }
    return value->as_str();
}

}  // namespace zorvek::update
