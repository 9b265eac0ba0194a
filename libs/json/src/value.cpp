/*
 * Builds JSON values and compares them, and formats an error as its message followed by its line
 * and column.
 */
#include "zorvek/json/value.hpp"

#include <utility>

#include "zorvek/json/error.hpp"

namespace zorvek::json {

std::string format_error(const Error& error) {
    return error.message + " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
}

Value Value::null() {
    return Value{};
}

// Each factory starts from a default Value and sets only the kind and the one payload member that
// kind uses.
Value Value::from_bool(bool value) {
    Value result;
    result.kind = Kind::Bool;
    result.boolean = value;
    return result;
}

// Numbers keep their source text, so "-0.0E+1" stays exactly as written.
Value Value::number(std::string text) {
    Value result;
    result.kind = Kind::Number;
    result.text = std::move(text);
    return result;
}

Value Value::string(std::string text) {
    Value result;
    result.kind = Kind::String;
    result.text = std::move(text);
    return result;
}

Value Value::array(std::vector<Value> elements) {
    Value result;
    result.kind = Kind::Array;
    result.elements = std::move(elements);
    return result;
}

Value Value::object(std::vector<Member> members) {
    Value result;
    result.kind = Kind::Object;
    result.members = std::move(members);
    return result;
}

// Numbers compare by text, so 1 and 1.0 differ, and object members compare in order, so the same
// members in another order differ.
bool operator==(const Value& left, const Value& right) {
    if (left.kind != right.kind) {
        return false;
    }
    switch (left.kind) {
        case Kind::Null:
            return true;
        case Kind::Bool:
            return left.boolean == right.boolean;
        case Kind::Number:
        case Kind::String:
            return left.text == right.text;
        case Kind::Array:
            return left.elements == right.elements;
        case Kind::Object:
            return left.members == right.members;
    }
    // Reached only for a kind outside the listed ones.
    return false;
}

}  // namespace zorvek::json
