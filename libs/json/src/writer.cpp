/*
 * Emits JSON text into a string buffer, either compact or indented by two spaces per level,
 * keeping a stack of frames for the open arrays and objects. Each value call first runs
 * before_value, which writes the comma and newline an array element needs; inside an object, key
 * does that work instead, so key and value calls must alternate. flush hands the buffer to the
 * sink when one is set and then empties it.
 */
#include "zorvek/json/writer.hpp"

#include <cassert>
#include <charconv>

namespace zorvek::json {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the pending run of bytes that need no escaping; each run is appended in one piece.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes of 0x80 and above pass through unchanged, and the slash is not escaped.
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (byte) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case 0x08:
                out.append("\\b");
                break;
            case 0x09:
                out.append("\\t");
                break;
            case 0x0A:
                out.append("\\n");
                break;
            case 0x0C:
                out.append("\\f");
                break;
            case 0x0D:
                out.append("\\r");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0x0F]);
                break;
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

void Writer::new_line() {
    out_.push_back('\n');
    // close pops its frame before calling this, so a closing bracket lines up with its opener.
    out_.append(2 * frames_.size(), ' ');
}

void Writer::flush() {
    if (sink_ != nullptr && !out_.empty()) {
        sink_->write(out_);
        out_.clear();
    }
}

void Writer::before_value() {
    spill_when_full();
    if (frames_.empty()) {
        return;
    }
    Frame& frame = frames_.back();
    if (frame.object) {
        // The key has written the separator and counted the member.
        return;
    }
    if (frame.count > 0) {
        out_.push_back(',');
    }
    ++frame.count;
    if (layout_ == Layout::Pretty) {
        new_line();
    }
}

void Writer::key(std::string_view name) {
    // Only valid directly inside an object; the count incremented here is why before_value leaves
    // object frames alone.
    assert(!frames_.empty() && frames_.back().object);
    spill_when_full();
    Frame& frame = frames_.back();
    if (frame.count > 0) {
        out_.push_back(',');
    }
    ++frame.count;
    if (layout_ == Layout::Pretty) {
        new_line();
    }
    append_json_string(out_, name);
    out_.push_back(':');
    if (layout_ == Layout::Pretty) {
        out_.push_back(' ');
    }
}

void Writer::open(char bracket, bool object) {
    // The container is itself an element of its parent, so it takes the separator first.
    before_value();
    out_.push_back(bracket);
    frames_.push_back(Frame{object, 0});
}

void Writer::close(char bracket) {
    assert(!frames_.empty());
    const std::size_t count = frames_.back().count;
    frames_.pop_back();
    // An empty container gets no newline, so it stays [] or {} even in pretty layout, while [1] in
    // pretty layout becomes "[", a newline, two spaces and 1, a newline and "]".
    if (count > 0 && layout_ == Layout::Pretty) {
        new_line();
    }
    out_.push_back(bracket);
}

void Writer::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void Writer::string_or_null(std::optional<std::string_view> text) {
    if (text) {
        string(*text);
    } else {
        null();
    }
}

void Writer::u64(std::uint64_t value) {
    before_value();
    // 24 bytes hold the longest 64-bit decimal, which is 20 digits, or 19 digits and a minus sign.
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, written.ptr);
}

void Writer::i64(std::int64_t value) {
    before_value();
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, written.ptr);
}

void Writer::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void Writer::null() {
    before_value();
    out_.append("null");
}

void Writer::number_text(std::string_view text) {
    before_value();
    // The text is written as given, with no check that it is a valid number.
    out_.append(text);
}

void Writer::value(const Value& value) {
    switch (value.kind) {
        case Kind::Null:
            null();
            return;
        case Kind::Bool:
            boolean(value.boolean);
            return;
        case Kind::Number:
            number_text(value.text);
            return;
        case Kind::String:
            string(value.text);
            return;
        case Kind::Array:
            begin_array();
            for (const Value& element : value.elements) {
                this->value(element);
            }
            end_array();
            return;
        case Kind::Object:
            begin_object();
            // Members are written in stored order with duplicates included, and nested values
            // recurse once per level.
            for (const Member& member : value.members) {
                key(member.key);
                this->value(member.value);
            }
            end_object();
            return;
    }
}

std::string to_json_text(const Value& value, Layout layout) {
    std::string out;
    Writer writer(out, layout);
    writer.value(value);
    return out;
}

}  // namespace zorvek::json
