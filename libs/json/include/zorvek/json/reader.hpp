#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvek/json/error.hpp"
#include "zorvek/json/value.hpp"

namespace zorvek::json {

// Arrays and objects may nest this many levels deep; one level more fails with
// "recursion limit exceeded". The count covers every value, also those that are skipped.
inline constexpr std::size_t kMaxNesting = 127;

// A pull reader of one JSON value: the byte reader (`Reader`) and the cursor over a buffered value
// (`ValueReader`) offer the same operations, so every value reader (the typed reads, `read_enum`,
// `read_record`, the document readers) works on both.
//
// A value is read by looking at its kind with `peek` and then consuming it with the operation of that
// kind. Each consuming operation first checks the kind itself and fails with an "invalid type" error
// when another kind of value stands there. An array is read as `begin_array`, then `next_element`
// before each element (true: an element follows and must be consumed; false: the array has ended);
// an object as `begin_object`, then `next_member` before each member (the member's key, after which its
// value must be consumed; nothing once the object has ended).
//
// Errors carry the position where the reader stood; they are values, never exceptions. After an error
// the source must not be used further.
class Source {
public:
    virtual ~Source() = default;

    // The kind of the next value, after skipping white space. Fails at the end of the input and at a
    // byte that starts no JSON value.
    virtual Result<Kind> peek() = 0;
    virtual Result<void> read_null() = 0;
    virtual Result<bool> read_bool() = 0;
    // The number's text as written (JSON number grammar); see read.hpp for typed whole numbers.
    virtual Result<std::string> read_number() = 0;
    // The string with its escapes resolved; it is valid UTF-8 and may hold NUL bytes.
    virtual Result<std::string> read_string() = 0;
    // Consumes a string as `read_string` does, with the same checks and errors, without keeping it.
    virtual Result<void> skip_string();
    virtual Result<void> begin_array() = 0;
    virtual Result<bool> next_element() = 0;
    virtual Result<void> begin_object() = 0;
    virtual Result<std::optional<std::string>> next_member() = 0;
    // Like `next_member`, but `check` judges the key before anything that follows it (the colon) is
    // read: a non-empty text that it returns fails the read with that text.
    virtual Result<std::optional<std::string>> next_member_checked(
        const std::function<std::string(std::string_view)>& check);

    // Where the reader stands; a cursor over a buffered value always reports the position it was given.
    virtual Position position() const = 0;
    // True for a cursor over a buffered value, where some readers accept more forms.
    virtual bool buffered() const = 0;

    // An error with `message` at the current position.
    Error error(std::string message) const;
};

// Reads the next value whole, of any kind.
Result<Value> read_value(Source& source);
// Reads the next value whole and drops it; malformed JSON and too deep nesting still fail.
Result<void> skip_value(Source& source);

// The pull reader over a JSON text. The bytes are not copied and must outlive the reader.
//
// Strings must be valid UTF-8: a raw byte sequence that is not valid UTF-8 fails ("invalid UTF-8 in
// string"), as does a \u escape of a lone surrogate ("lone surrogate in \u escape"); a surrogate pair
// becomes its four-byte UTF-8 character. Raw control bytes below 0x20 in a string fail.
// Line and column count bytes: the line is 1 + the number of line feeds before the position.
// Syntax errors point at the offending byte; other errors at the last byte consumed.
class Reader final : public Source {
public:
    explicit Reader(std::string_view bytes) noexcept : bytes_(bytes) {}

    // Called after the document's value has been read: only white space (space, tab, line feed,
    // carriage return) may follow, else "trailing characters".
    Result<void> finish();

    // Where the reader stands, as a byte offset into the text, and how many arrays and objects it is in.
    std::size_t offset() const noexcept { return offset_; }
    std::size_t depth() const noexcept { return base_depth_ + frames_.size(); }

    // A reader over the same text that reads again a value this reader has already passed over (so it is
    // known to be well-formed), the way a cursor over that value captured in memory would: the value starts
    // at `value_offset` (white space before it is skipped) inside `depth` levels of nesting, every error is
    // reported at the position of `error_offset` (computed only when an error is made), and it counts as
    // buffered. This reads a value again without ever holding a copy of it.
    Reader reread(std::size_t value_offset, std::size_t depth, std::size_t error_offset) const noexcept;

    Result<Kind> peek() override;
    Result<void> read_null() override;
    Result<bool> read_bool() override;
    Result<std::string> read_number() override;
    Result<std::string> read_string() override;
    Result<void> begin_array() override;
    Result<bool> next_element() override;
    Result<void> begin_object() override;
    Result<std::optional<std::string>> next_member() override;
    Result<std::optional<std::string>> next_member_checked(
        const std::function<std::string(std::string_view)>& check) override;
    Result<void> skip_string() override;
    Position position() const override;
    bool buffered() const override { return rereading_; }

private:
    struct Frame {
        bool object = false;
        bool first = true;
    };

    void skip_white_space() noexcept;
    bool at_end() const noexcept { return offset_ >= bytes_.size(); }
    // An error that points at the byte at `offset` (or at the end of the input).
    Error error_at_byte(std::string message, std::size_t offset) const;
    Result<void> expect_literal(std::string_view literal);
    // Reads the string that starts at offset_ (its opening quote) and appends its value to `out`, or
    // only checks it when `out` is null.
    Result<void> parse_string(std::string* out);
    Result<void> push(bool object);

    std::string_view bytes_;
    std::size_t offset_ = 0;
    std::vector<Frame> frames_;
    std::size_t base_depth_ = 0;
    bool rereading_ = false;
    std::size_t error_offset_ = 0;  // where every error is reported while rereading
};

// A cursor over a buffered value, for values that a document reader gathered before judging them
// (such as the members of the game manifest's body). Every error it makes carries `position`, the
// place where the byte reader stood when the buffered value is read (for instance just after the
// closing brace of the enclosing object). `depth` is the nesting level of the value's container, so
// that the nesting limit counts as in the document. The value must outlive the cursor.
class ValueReader final : public Source {
public:
    ValueReader(const Value& value, Position position, std::size_t depth = 0) noexcept
        : current_(&value), position_(position), depth_(depth) {}

    Result<Kind> peek() override;
    Result<void> read_null() override;
    Result<bool> read_bool() override;
    Result<std::string> read_number() override;
    Result<std::string> read_string() override;
    Result<void> begin_array() override;
    Result<bool> next_element() override;
    Result<void> begin_object() override;
    Result<std::optional<std::string>> next_member() override;
    Position position() const override { return position_; }
    bool buffered() const override { return true; }

private:
    struct Frame {
        const Value* container = nullptr;
        std::size_t next = 0;
    };

    Result<const Value*> take(Kind kind, const char* expected);

    const Value* current_;
    Position position_;
    std::size_t depth_;
    std::vector<Frame> frames_;
};

// Reads one whole JSON document: `read(source)` reads its value, after which only white space may
// follow ("trailing characters"). White space may also stand before the value.
template <class Read>
auto read_document(std::string_view bytes, Read&& read) -> decltype(read(std::declval<Source&>())) {
    Reader reader(bytes);
    auto result = read(static_cast<Source&>(reader));
    if (!result.ok()) {
        return result;
    }
    auto end = reader.finish();
    if (!end.ok()) {
        return std::move(end).failure();
    }
    return result;
}

// Reads a whole document as a generic value.
Result<Value> parse_document(std::string_view bytes);

}  // namespace zorvek::json
