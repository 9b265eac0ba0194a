#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvek::json {

// The six kinds of JSON value.
enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

// A JSON value held in memory, as a reader captured it (`read_value`) or as code built it.
// Only the fields of its kind carry meaning: `boolean` for Bool, `text` for Number (the number's text
// exactly as written, which follows the JSON number grammar) and String (the unescaped bytes),
// `elements` for Array, `members` for Object (in document order, duplicate keys kept).
struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;
    std::vector<Value> elements;
    std::vector<Member> members;

    static Value null();
    static Value from_bool(bool value);
    // `text` must follow the JSON number grammar; it is written back as it is.
    static Value number(std::string text);
    static Value string(std::string text);
    static Value array(std::vector<Value> elements);
    static Value object(std::vector<Member> members);

    // Equal kinds and equal contents: numbers compare by their texts, objects member by member in order.
    friend bool operator==(const Value& left, const Value& right);
};

struct Member {
    std::string key;
    Value value;

    friend bool operator==(const Member&, const Member&) = default;
};

}  // namespace zorvek::json
