/*
 * Reads JSON through two cursors that offer the same pull calls: `Reader` walks raw bytes with an
 * offset and a stack of open arrays and objects, and `ValueReader` walks a `Value` tree that is
 * already built. `read_value` and `skip_value` drive any `Source` through these calls recursively.
 * The calls must come in order: `begin_array`, then `next_element` until it returns false, reading
 * exactly one value after each true. Objects work the same way with `begin_object` and
 * `next_member`, reading one value after each key. Errors carry a line and column worked out from
 * a byte offset.
 */
#include "zorvek/json/reader.hpp"

#include <algorithm>
#include <cassert>

#include "zorvek/common/text.hpp"
#include "zorvek/json/read.hpp"

namespace zorvek::json {

namespace {

// Only space, tab, LF and CR count as JSON white space. Any other byte, such as a form feed, is
// left in place, so `peek` reports it as "expected value".
bool is_white_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Returns 0–15 for a hex digit of either case and -1 otherwise. `read_hex4` treats the negative
// result as a bad escape. For example, 'B' gives 11.
int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Picks 1 to 4 bytes by range. For example, U+00E9 is below 0x800, so it takes two bytes:
// 0xC0|(0xE9>>6)=0xC3 and 0x80|(0xE9&0x3F)=0xA9. `parse_string` rejects surrogates before calling
// this, and a surrogate pair decodes to at most 0x10FFFF.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// The position after the first `consumed` bytes of `bytes`.
Position position_after(std::string_view bytes, std::size_t consumed) noexcept {
    // Lines are counted by LF only. Columns count bytes, not characters, so a multibyte UTF-8
    // character moves the column by more than one. Example: for "ab\ncd" with `consumed` 4, the LF
    // at index 2 adds one line, `line_start` becomes 3, and the column is 1.
    Position position;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        if (bytes[i] == '\n') {
            ++position.line;
            line_start = i + 1;
        }
    }
    position.column = consumed - line_start;
    return position;
}

}  // namespace

// The location comes from the virtual-looking `position()`, so on a re-read `Reader` it points at
// the recorded error offset rather than at the current byte.
Error Source::error(std::string message) const {
    const Position where = position();
    return Error{std::move(message), where.line, where.column, false};
}

// Builds the decoded text and then drops it. `Reader` has its own `skip_string`, which only
// validates and builds nothing.
Result<void> Source::skip_string() {
    auto text = read_string();
    if (!text.ok()) {
        return std::move(text).failure();
    }
    return {};
}

// Failures and the end-of-object result pass through without calling `check`. A non-empty string
// returned by `check` becomes an error at the current position, which is after the key. An empty
// string accepts the key.
Result<std::optional<std::string>> Source::next_member_checked(
    const std::function<std::string(std::string_view)>& check) {
    auto key = next_member();
    if (!key.ok() || !key.value().has_value()) {
        return key;
    }
    std::string refusal = check(*key.value());
    if (!refusal.empty()) {
        return fail(error(std::move(refusal)));
    }
    return key;
}

// ---- generic whole-value reads ----

Result<Value> read_value(Source& source) {
    // Picks the branch from `peek` without consuming anything. The recursion for arrays and
    // objects is bounded because `begin_array` and `begin_object` enforce the nesting limit.
    auto kind = source.peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    switch (kind.value()) {
        case Kind::Null: {
            ZORVEK_TRY(source.read_null());
            return Value::null();
        }
        case Kind::Bool: {
            auto value = source.read_bool();
            if (!value.ok()) {
                return std::move(value).failure();
            }
            return Value::from_bool(value.value());
        }
        case Kind::Number: {
            auto text = source.read_number();
            if (!text.ok()) {
                return std::move(text).failure();
            }
            return Value::number(std::move(text).value());
        }
        case Kind::String: {
            auto text = source.read_string();
            if (!text.ok()) {
                return std::move(text).failure();
            }
            return Value::string(std::move(text).value());
        }
        case Kind::Array: {
            // Passing `read_value` itself as the element reader is what makes nested arrays
            // recurse.
            auto elements = read_array(source, read_value);
            if (!elements.ok()) {
                return std::move(elements).failure();
            }
            return Value::array(std::move(elements).value());
        }
        case Kind::Object: {
            ZORVEK_TRY(source.begin_object());
            // Members stay in input order, and duplicate keys are all kept, each as its own entry.
            std::vector<Member> members;
            for (;;) {
                auto key = source.next_member();
                if (!key.ok()) {
                    return std::move(key).failure();
                }
                if (!key.value().has_value()) {
                    break;
                }
                auto value = read_value(source);
                if (!value.ok()) {
                    return std::move(value).failure();
                }
                members.push_back(Member{std::move(*key.value()), std::move(value).value()});
            }
            return Value::object(std::move(members));
        }
    }
    // Reached only if `peek` returns a `Kind` that the switch does not list.
    return fail(source.error("expected value"));
}

// Mirrors `read_value` but builds nothing. Strings go through `skip_string`, so a `Reader` only
// validates them. Each container loop ends when the cursor reports its closing bracket, and that
// also pops the frame.
Result<void> skip_value(Source& source) {
    auto kind = source.peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    switch (kind.value()) {
        case Kind::Null:
            return source.read_null();
        case Kind::Bool: {
            auto value = source.read_bool();
            if (!value.ok()) {
                return std::move(value).failure();
            }
            return {};
        }
        case Kind::Number: {
            auto value = source.read_number();
            if (!value.ok()) {
                return std::move(value).failure();
            }
            return {};
        }
        case Kind::String:
            return source.skip_string();
        case Kind::Array: {
            ZORVEK_TRY(source.begin_array());
            for (;;) {
                auto more = source.next_element();
                if (!more.ok()) {
                    return std::move(more).failure();
                }
                if (!more.value()) {
                    return {};
                }
                ZORVEK_TRY(skip_value(source));
            }
        }
        case Kind::Object: {
            ZORVEK_TRY(source.begin_object());
            for (;;) {
                auto key = source.next_member();
                if (!key.ok()) {
                    return std::move(key).failure();
                }
                if (!key.value().has_value()) {
                    return {};
                }
                ZORVEK_TRY(skip_value(source));
            }
        }
    }
    return fail(source.error("expected value"));
}

Result<Value> parse_document(std::string_view bytes) {
    // Parses a whole buffer into one `Value` tree by handing `read_value` to `read_document`.
    return read_document(bytes, [](Source& source) { return read_value(source); });
}

// ---- the byte reader ----

void Reader::skip_white_space() noexcept {
    while (offset_ < bytes_.size() && is_white_space(bytes_[offset_])) {
        ++offset_;
    }
}

// While re-reading, positions use `error_offset_` instead of `offset_`. This way every error
// raised during the replay points at one recorded location, not somewhere inside the replayed
// value.
Position Reader::position() const {
    return position_after(bytes_, rereading_ ? error_offset_ : offset_);
}

// The new reader starts at `value_offset` with no open frames. `base_depth_` carries the outer
// nesting so the limit in `push` still counts it.
Reader Reader::reread(std::size_t value_offset, std::size_t depth, std::size_t error_offset) const noexcept {
    Reader reader(bytes_);
    reader.offset_ = value_offset;
    reader.base_depth_ = depth;
    reader.rereading_ = true;
    reader.error_offset_ = error_offset;
    return reader;
}

// Gives a one-based column for the offending byte. Example: in "x\n  @", offset 4 sees column 2
// before it, so the error reports column 3. An offset at or past the end reports the position
// after all bytes, with no +1.
Error Reader::error_at_byte(std::string message, std::size_t offset) const {
    if (offset >= bytes_.size()) {
        const Position end = position_after(bytes_, bytes_.size());
        return Error{std::move(message), end.line, end.column, false};
    }
    // The offending byte stands one column after the bytes before it, also when it is a line feed.
    const Position before = position_after(bytes_, offset);
    return Error{std::move(message), before.line, before.column + 1, false};
}

Result<void> Reader::finish() {
    // After the top-level value, only white space may remain.
    skip_white_space();
    if (!at_end()) {
        return fail(error_at_byte("trailing characters", offset_));
    }
    return {};
}

// Classifies the value by its first byte only and consumes nothing, so `offset_` stays on that
// byte. Checking the full literal is left to `expect_literal`, and the number grammar to
// `read_number`. For example, "nul" is reported as Null here and fails later as an invalid
// literal.
Result<Kind> Reader::peek() {
    skip_white_space();
    if (at_end()) {
        return fail(error_at_byte("EOF while parsing a value", offset_));
    }
    const char c = bytes_[offset_];
    switch (c) {
        case 'n':
            return Kind::Null;
        case 't':
        case 'f':
            return Kind::Bool;
        case '"':
            return Kind::String;
        case '[':
            return Kind::Array;
        case '{':
            return Kind::Object;
        default:
            if (c == '-' || is_digit(c)) {
                return Kind::Number;
            }
            return fail(error_at_byte("expected value", offset_));
    }
}

// Consumes the literal byte by byte, and an error points at the first byte that differs. It does
// not check what follows: in "nullx" it accepts "null" and leaves 'x' for the caller to reject.
Result<void> Reader::expect_literal(std::string_view literal) {
    for (const char c : literal) {
        if (at_end()) {
            return fail(error_at_byte("EOF while parsing a value", offset_));
        }
        if (bytes_[offset_] != c) {
            return fail(error_at_byte("invalid literal", offset_));
        }
        ++offset_;
    }
    return {};
}

Result<void> Reader::read_null() {
    auto kind = peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() != Kind::Null) {
        return fail(invalid_type(*this, "null"));
    }
    return expect_literal("null");
}

Result<bool> Reader::read_bool() {
    auto kind = peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() != Kind::Bool) {
        return fail(invalid_type(*this, "a boolean"));
    }
    // `peek` has just confirmed that this byte is 't' or 'f', so the first byte alone picks the
    // literal.
    const bool value = bytes_[offset_] == 't';
    ZORVEK_TRY(expect_literal(value ? "true" : "false"));
    return value;
}

// Returns the number's text unconverted. The grammar is an optional minus, then either a lone 0 or
// a run of digits, then an optional fraction, then an optional exponent. "-0.5e+3" is taken whole,
// while "1." and "1e" fail at the byte after the '.' or 'e'.
Result<std::string> Reader::read_number() {
    auto kind = peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() != Kind::Number) {
        return fail(invalid_type(*this, "a number"));
    }
    const std::size_t start = offset_;
    const auto digit_here = [&] { return !at_end() && is_digit(bytes_[offset_]); };
    const auto skip_digits = [&] {
        while (digit_here()) {
            ++offset_;
        }
    };
    if (bytes_[offset_] == '-') {
        ++offset_;
    }
    if (!digit_here()) {
        return fail(error_at_byte("invalid number", offset_));
    }
    // A leading zero ends the integer part. In "01", only "0" is read and the "1" is left for the
    // caller, where `finish` reports trailing characters or `next_element` expects a comma.
    if (bytes_[offset_] == '0') {
        ++offset_;
    } else {
        skip_digits();
    }
    if (!at_end() && bytes_[offset_] == '.') {
        ++offset_;
        if (!digit_here()) {
            return fail(error_at_byte("invalid number", offset_));
        }
        skip_digits();
    }
    if (!at_end() && (bytes_[offset_] == 'e' || bytes_[offset_] == 'E')) {
        ++offset_;
        if (!at_end() && (bytes_[offset_] == '+' || bytes_[offset_] == '-')) {
            ++offset_;
        }
        if (!digit_here()) {
            return fail(error_at_byte("invalid number", offset_));
        }
        skip_digits();
    }
    return std::string(bytes_.substr(start, offset_ - start));
}

Result<std::string> Reader::read_string() {
    auto kind = peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() != Kind::String) {
        return fail(invalid_type(*this, "a string"));
    }
    std::string out;
    // `peek` has left `offset_` on the opening quote, which `parse_string` asserts.
    ZORVEK_TRY(parse_string(&out));
    return out;
}

Result<void> Reader::skip_string() {
    auto kind = peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() != Kind::String) {
        return fail(invalid_type(*this, "a string"));
    }
    return parse_string(nullptr);
}

// When `out` is null, the string is only validated and nothing is kept. Each pass copies a run of
// plain printable ASCII in one append, then handles whichever byte stopped the run: a quote, a
// backslash, a control byte or a non-ASCII byte.
Result<void> Reader::parse_string(std::string* out) {
    assert(bytes_[offset_] == '"');
    ++offset_;
    // Reads the four hexadecimal digits of a \u escape that starts at offset_ (after the u).
    const auto read_hex4 = [&]() -> Result<char32_t> {
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) {
                return fail(error_at_byte("EOF while parsing a string", offset_));
            }
            const int digit = hex_digit_value(bytes_[offset_]);
            if (digit < 0) {
                return fail(error_at_byte("invalid \\u escape", offset_));
            }
            value = (value << 4) | static_cast<char32_t>(digit);
            ++offset_;
        }
        return value;
    };
    for (;;) {
        std::size_t run = offset_;
        while (run < bytes_.size()) {
            const auto c = static_cast<unsigned char>(bytes_[run]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                break;
            }
            ++run;
        }
        if (out != nullptr) {
            out->append(bytes_.substr(offset_, run - offset_));
        }
        offset_ = run;
        if (at_end()) {
            return fail(error_at_byte("EOF while parsing a string", offset_));
        }
        const auto c = static_cast<unsigned char>(bytes_[offset_]);
        if (c == '"') {
            ++offset_;
            return {};
        }
        // Raw bytes below 0x20 are not allowed inside a string. They must be written as escapes.
        if (c < 0x20) {
            return fail(error_at_byte("control character in string", offset_));
        }
        // Non-ASCII bytes are checked as one UTF-8 sequence by `decode_utf8_at`. The original
        // bytes are then copied as they are, not re-encoded, and `length` moves past the whole
        // sequence.
        if (c >= 0x80) {
            char32_t code_point = 0;
            std::size_t length = 0;
            if (!decode_utf8_at(bytes_, offset_, code_point, length)) {
                return fail(error_at_byte("invalid UTF-8 in string", offset_));
            }
            if (out != nullptr) {
                out->append(bytes_.substr(offset_, length));
            }
            offset_ += length;
            continue;
        }
        // A backslash.
        const std::size_t escape_start = offset_;
        ++offset_;
        if (at_end()) {
            return fail(error_at_byte("EOF while parsing a string", offset_));
        }
        const char escape = bytes_[offset_];
        ++offset_;
        // The discard buffer lets each escape be written once for both modes. When skipping, the
        // decoded bytes go into a local string that is dropped on every pass.
        std::string discard;
        std::string& sink = out != nullptr ? *out : discard;
        switch (escape) {
            case '"':
                sink.push_back('"');
                break;
            case '\\':
                sink.push_back('\\');
                break;
            case '/':
                sink.push_back('/');
                break;
            case 'b':
                sink.push_back('\b');
                break;
            case 'f':
                sink.push_back('\f');
                break;
            case 'n':
                sink.push_back('\n');
                break;
            case 'r':
                sink.push_back('\r');
                break;
            case 't':
                sink.push_back('\t');
                break;
            case 'u': {
                auto unit = read_hex4();
                if (!unit.ok()) {
                    return std::move(unit).failure();
                }
                char32_t code_point = unit.value();
                // A low surrogate with no high surrogate before it is rejected. The error points
                // at its last hex digit.
                if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
                    return fail(error_at_byte("lone surrogate in \\u escape", offset_ - 1));
                }
                if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                    if (offset_ + 1 >= bytes_.size() || bytes_[offset_] != '\\' || bytes_[offset_ + 1] != 'u') {
                        return fail(error_at_byte("lone surrogate in \\u escape", offset_ - 1));
                    }
                    offset_ += 2;
                    auto low = read_hex4();
                    if (!low.ok()) {
                        return std::move(low).failure();
                    }
                    if (low.value() < 0xDC00 || low.value() > 0xDFFF) {
                        return fail(error_at_byte("lone surrogate in \\u escape", offset_ - 1));
                    }
                    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low.value() - 0xDC00);
                }
                append_utf8(sink, code_point);
                break;
            }
            default:
                // The error points at the unknown escape letter, which is the byte after the
                // backslash.
                return fail(error_at_byte("invalid escape", escape_start + 1));
        }
    }
}

// The depth check runs before the bracket is consumed, so a "recursion limit exceeded" error
// points at that bracket. `base_depth_` adds the depth that a re-read reader inherited. A new
// frame starts with `first` set, so no comma is expected before its first item.
Result<void> Reader::push(bool object) {
    if (base_depth_ + frames_.size() >= kMaxNesting) {
        return fail(error_at_byte("recursion limit exceeded", offset_));
    }
    ++offset_;
    frames_.push_back(Frame{object, true});
    return {};
}

Result<void> Reader::begin_array() {
    auto kind = peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() != Kind::Array) {
        return fail(invalid_type(*this, "a sequence"));
    }
    return push(false);
}

Result<void> Reader::begin_object() {
    auto kind = peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() != Kind::Object) {
        return fail(invalid_type(*this, "a map"));
    }
    return push(true);
}

// Returns true when a value follows, and the caller must read exactly one value before calling
// again. "[]" returns false at once and pops the frame. "[1 2]" fails at the 2, and "[1,]" fails
// with trailing comma at the ']'.
Result<bool> Reader::next_element() {
    assert(!frames_.empty() && !frames_.back().object);
    Frame& frame = frames_.back();
    skip_white_space();
    if (at_end()) {
        return fail(error_at_byte("EOF while parsing a list", offset_));
    }
    const char c = bytes_[offset_];
    if (c == ']') {
        ++offset_;
        frames_.pop_back();
        return false;
    }
    // The first element needs no comma. A stray leading comma, as in "[,1]", is left for the value
    // read that comes next, which reports it as "expected value".
    if (frame.first) {
        frame.first = false;
        return true;
    }
    if (c != ',') {
        return fail(error_at_byte("expected `,` or `]`", offset_));
    }
    ++offset_;
    skip_white_space();
    if (!at_end() && bytes_[offset_] == ']') {
        return fail(error_at_byte("trailing comma", offset_));
    }
    return true;
}

Result<std::optional<std::string>> Reader::next_member() {
    return next_member_checked({});
}

// Consumes the separator, the key and the colon, and leaves `offset_` on the member's value.
// `check` runs right after the key is parsed, before the colon is checked, and its refusal is
// reported through `error()` just past the closing quote.
Result<std::optional<std::string>> Reader::next_member_checked(
    const std::function<std::string(std::string_view)>& check) {
    assert(!frames_.empty() && frames_.back().object);
    Frame& frame = frames_.back();
    skip_white_space();
    if (at_end()) {
        return fail(error_at_byte("EOF while parsing an object", offset_));
    }
    const char c = bytes_[offset_];
    if (c == '}') {
        ++offset_;
        frames_.pop_back();
        return std::optional<std::string>();
    }
    if (frame.first) {
        frame.first = false;
    } else {
        if (c != ',') {
            return fail(error_at_byte("expected `,` or `}`", offset_));
        }
        ++offset_;
        skip_white_space();
        if (!at_end() && bytes_[offset_] == '}') {
            return fail(error_at_byte("trailing comma", offset_));
        }
    }
    // This check is needed again because the comma branch may have skipped white space all the way
    // to the end.
    if (at_end()) {
        return fail(error_at_byte("EOF while parsing an object", offset_));
    }
    if (bytes_[offset_] != '"') {
        return fail(error_at_byte("key must be a string", offset_));
    }
    std::string key;
    ZORVEK_TRY(parse_string(&key));
    if (check) {
        std::string refusal = check(key);
        if (!refusal.empty()) {
            return fail(error(std::move(refusal)));
        }
    }
    skip_white_space();
    if (at_end()) {
        return fail(error_at_byte("EOF while parsing an object", offset_));
    }
    if (bytes_[offset_] != ':') {
        return fail(error_at_byte("expected `:`", offset_));
    }
    ++offset_;
    return std::optional<std::string>(std::move(key));
}

// ---- the cursor over a buffered value ----

Result<const Value*> ValueReader::take(Kind kind, const char* expected) {
    // `current_` is the one value ready to be read. Taking it clears `current_`, so a second read
    // without `next_element` or `next_member` in between fails with EOF. A kind mismatch leaves
    // `current_` in place.
    if (current_ == nullptr) {
        return fail(error("EOF while parsing a value"));
    }
    if (current_->kind != kind) {
        return fail(invalid_type(*this, expected));
    }
    const Value* value = current_;
    current_ = nullptr;
    return value;
}

Result<Kind> ValueReader::peek() {
    if (current_ == nullptr) {
        return fail(error("EOF while parsing a value"));
    }
    return current_->kind;
}

Result<void> ValueReader::read_null() {
    auto value = take(Kind::Null, "null");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    return {};
}

Result<bool> ValueReader::read_bool() {
    auto value = take(Kind::Bool, "a boolean");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    return value.value()->boolean;
}

Result<std::string> ValueReader::read_number() {
    auto value = take(Kind::Number, "a number");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    return value.value()->text;
}

Result<std::string> ValueReader::read_string() {
    auto value = take(Kind::String, "a string");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    return value.value()->text;
}

Result<void> ValueReader::begin_array() {
    auto value = take(Kind::Array, "a sequence");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    // The limit is checked after `take`, so on failure the container has already been consumed.
    // `depth_` counts outer nesting in the same way as `base_depth_` does for `Reader`.
    if (depth_ + frames_.size() >= kMaxNesting) {
        return fail(error("recursion limit exceeded"));
    }
    // Frames hold raw pointers into the `Value` tree, so the tree must outlive the reader while
    // any frame is open. `next` indexes the next child.
    frames_.push_back(Frame{value.value(), 0});
    return {};
}

Result<void> ValueReader::begin_object() {
    auto value = take(Kind::Object, "a map");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    if (depth_ + frames_.size() >= kMaxNesting) {
        return fail(error("recursion limit exceeded"));
    }
    frames_.push_back(Frame{value.value(), 0});
    return {};
}

Result<bool> ValueReader::next_element() {
    assert(!frames_.empty() && frames_.back().container->kind == Kind::Array);
    Frame& frame = frames_.back();
    // Each call makes the next element the current value. At the end it clears `current_` and pops
    // the frame, matching `Reader`, which pops on ']'.
    if (frame.next < frame.container->elements.size()) {
        current_ = &frame.container->elements[frame.next++];
        return true;
    }
    current_ = nullptr;
    frames_.pop_back();
    return false;
}

// The key is copied out and the member's value becomes `current_`. No key check is done here;
// `Source::next_member_checked` applies it after this returns.
Result<std::optional<std::string>> ValueReader::next_member() {
    assert(!frames_.empty() && frames_.back().container->kind == Kind::Object);
    Frame& frame = frames_.back();
    if (frame.next < frame.container->members.size()) {
        const Member& member = frame.container->members[frame.next++];
        current_ = &member.value;
        return std::optional<std::string>(member.key);
    }
    current_ = nullptr;
    frames_.pop_back();
    return std::optional<std::string>();
}

}  // namespace zorvek::json
