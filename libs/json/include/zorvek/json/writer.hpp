#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/json/value.hpp"

namespace zorvek::json {

// Appends `text` as a JSON string in double quotes. The quotation mark and the backslash are escaped
// with a backslash; the bytes 0x08, 0x09, 0x0A, 0x0C and 0x0D are written as \b, \t, \n, \f and \r;
// every other byte below 0x20 as \u00 and two lower-case hexadecimal digits; every other byte ('/',
// 0x7F and the bytes of non-ASCII characters included) as it is.
void append_json_string(std::string& out, std::string_view text);

enum class Layout : std::uint8_t {
    // Two spaces of indentation per level; each member or element on its own line, a member as the
    // quoted key, a colon, one blank and the value; `[]` and `{}` for an empty array and object;
    // no line break after the last closing bracket.
    Pretty,
    // No white space at all.
    Compact,
};

// Takes the text of a streamed document a piece at a time, in order. Writing into the sink cannot fail
// for the writer: a sink that can fail keeps its first failure for its owner to ask about.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void write(std::string_view text) = 0;
};

// Writes one JSON document into `out` (appending) in either layout. Calls must form one well-formed
// value: inside an object, `key` before each value. A record writer that takes the Writer can be
// called for a member's value, and its pretty text then continues the enclosing indentation.
// Writing into memory cannot fail.
class Writer {
public:
    Writer(std::string& out, Layout layout) : out_(out), layout_(layout) {}
    // Streamed: whenever `out` holds at least `chunk_bytes`, its text goes to `sink` and `out` is emptied,
    // so a large document never lies whole in memory; `flush` hands over the rest. The bytes the sink
    // receives are exactly those the writer would have left in `out`.
    Writer(std::string& out, Layout layout, TextSink& sink, std::size_t chunk_bytes)
        : out_(out), layout_(layout), sink_(&sink), chunk_bytes_(chunk_bytes) {}

    Layout layout() const noexcept { return layout_; }

    void begin_object() { open('{', true); }
    void end_object() { close('}'); }
    void begin_array() { open('[', false); }
    void end_array() { close(']'); }
    // The key of the next member of the current object.
    void key(std::string_view name);

    void string(std::string_view text);
    // The text, or null when there is none (how an absent optional text member is written).
    void string_or_null(std::optional<std::string_view> text);
    void u64(std::uint64_t value);
    void i64(std::int64_t value);
    void boolean(bool value);
    void null();
    // A number given as its text, which must follow the JSON number grammar (as in a read `Value`).
    void number_text(std::string_view text);
    // A buffered value with all it holds.
    void value(const Value& value);
    // A streamed writer gives the sink what `out` still holds; otherwise does nothing.
    void flush();

private:
    struct Frame {
        bool object = false;
        std::size_t count = 0;
    };

    void before_value();
    void new_line();
    void open(char bracket, bool object);
    void close(char bracket);
    void spill_when_full() {
        if (sink_ != nullptr && out_.size() >= chunk_bytes_) {
            flush();
        }
    }

    std::string& out_;
    Layout layout_;
    TextSink* sink_ = nullptr;
    std::size_t chunk_bytes_ = 0;
    std::vector<Frame> frames_;
};

// The text of a value in the given layout.
std::string to_json_text(const Value& value, Layout layout);

}  // namespace zorvek::json
