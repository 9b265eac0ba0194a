/*
 * Implements the typed reads that work on any Source: whole numbers with range checks, enum
 * variant names, and the "{kind}" texts used in "invalid type" errors. A number arrives as its
 * text, `classify_number` sorts that text into unsigned, negative or floating point, and
 * `read_unsigned`/`read_signed` compare the parsed value with the target's range; the narrower
 * reads cast only after that check. `invalid_type` consumes a scalar before building its error, so
 * the error's position stands after that value. `read_variant_name` takes one of two paths: the
 * byte reader judges the name before the colon, and a buffered object is read whole first.
 */
#include "zorvek/json/read.hpp"

#include <charconv>
#include <limits>

#include "zorvek/json/writer.hpp"

namespace zorvek::json {

namespace {

// How a number's text counts for the typed reads.
struct NumberClass {
    // Floating is the default, so any text that is not a whole number fitting 64 bits stays
    // Floating.
    enum class Category : std::uint8_t { Unsigned, Negative, Floating };
    Category category = Category::Floating;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
};

// Traced: "12" gives Unsigned 12, "-3" gives Negative -3, "1e2" gives Floating, and "-0" gives
// Negative 0. Twenty nines overflow std::uint64_t, so from_chars fails and the text stays
// Floating, which is why such a number is described as floating point.
NumberClass classify_number(std::string_view text) {
    NumberClass result;
    // A fraction or exponent makes the text floating point even when its value is whole, as in
    // "1.0" or "1E2".
    if (text.find_first_of(".eE") != std::string_view::npos) {
        return result;
    }
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (!text.empty() && text.front() == '-') {
        std::int64_t value = 0;
        const auto parsed = std::from_chars(begin, end, value);
        // Requiring `ptr == end` means the whole text must be consumed; a partial parse leaves the
        // class Floating.
        if (parsed.ec == std::errc() && parsed.ptr == end) {
            result.category = NumberClass::Category::Negative;
            result.signed_value = value;
        }
        return result;
    }
    std::uint64_t value = 0;
    const auto parsed = std::from_chars(begin, end, value);
    if (parsed.ec == std::errc() && parsed.ptr == end) {
        result.category = NumberClass::Category::Unsigned;
        result.unsigned_value = value;
    }
    return result;
}

std::string describe_number(std::string_view text) {
    // Whole numbers are described as "integer" and everything else as "floating point", matching
    // the kinds listed in read.hpp.
    const bool whole = classify_number(text).category != NumberClass::Category::Floating;
    std::string out = whole ? "integer `" : "floating point `";
    out.append(text);
    out.push_back('`');
    return out;
}

std::string describe_string(std::string_view text) {
    std::string out = "string ";
    append_json_string(out, text);
    return out;
}

std::string describe_bool(bool value) {
    return value ? "boolean `true`" : "boolean `false`";
}

// A number's text and class. A value that is not a number fails with "invalid type", a floating point
// one with "invalid type: floating point"; `type` names the target in errors.
struct WholeNumber {
    std::string text;
    NumberClass number;
};

// The kind is peeked before reading, so a value of another kind goes to `invalid_type`, which
// consumes it and names it. A number that is not whole fails here, naming the target `type`,
// before any range check.
Result<WholeNumber> read_whole_number(Source& source, std::string_view type) {
    auto kind = source.peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() != Kind::Number) {
        return fail(invalid_type(source, type));
    }
    auto text = source.read_number();
    if (!text.ok()) {
        return std::move(text).failure();
    }
    WholeNumber whole{std::move(text).value(), {}};
    whole.number = classify_number(whole.text);
    if (whole.number.category == NumberClass::Category::Floating) {
        return fail(source.error("invalid type: floating point `" + whole.text + "`, expected " + std::string(type)));
    }
    return whole;
}

// The error for a whole number outside the range of `type`.
Error out_of_range(Source& source, const WholeNumber& whole, std::string_view type) {
    return source.error("invalid value: integer `" + whole.text + "`, expected " + std::string(type));
}

// Reads a whole number from `minimum` to `maximum`; `type` names it in errors.
Result<std::int64_t> read_signed(Source& source, std::int64_t minimum, std::int64_t maximum, std::string_view type) {
    // A Negative value is compared with `minimum`, and an Unsigned value with `maximum` converted
    // to unsigned. Example: read_i32 on "2147483648" gives Unsigned 2147483648, which is above
    // 2147483647, so it fails with "invalid value: integer `2147483648`, expected i32".
    auto whole = read_whole_number(source, type);
    if (!whole.ok()) {
        return std::move(whole).failure();
    }
    const NumberClass& number = whole->number;
    if (number.category == NumberClass::Category::Negative) {
        if (number.signed_value < minimum) {
            return fail(out_of_range(source, whole.value(), type));
        }
        return number.signed_value;
    }
    if (number.unsigned_value > static_cast<std::uint64_t>(maximum)) {
        return fail(out_of_range(source, whole.value(), type));
    }
    return static_cast<std::int64_t>(number.unsigned_value);
}

// Reads a whole number from 0 to `maximum` (a negative one fails, "-0" included).
Result<std::uint64_t> read_unsigned(Source& source, std::uint64_t maximum, std::string_view type) {
    auto whole = read_whole_number(source, type);
    if (!whole.ok()) {
        return std::move(whole).failure();
    }
    const NumberClass& number = whole->number;
    // Any Negative class fails, even "-0" whose value is zero; for example, read_u8 on "-0" gives
    // "invalid value: integer `-0`, expected u8".
    if (number.category == NumberClass::Category::Negative || number.unsigned_value > maximum) {
        return fail(out_of_range(source, whole.value(), type));
    }
    return number.unsigned_value;
}

}  // namespace

// Gives the {kind} texts of read.hpp for a buffered value. "value" is returned only for a kind
// outside the six listed.
std::string describe_kind(const Value& value) {
    switch (value.kind) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return describe_bool(value.boolean);
        case Kind::Number:
            return describe_number(value.text);
        case Kind::String:
            return describe_string(value.text);
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return "value";
}

Error invalid_type(Source& source, std::string_view expected) {
    // When the next value is malformed, the syntax error from peek or from the consuming read is
    // returned in place of the "invalid type" error.
    auto kind = source.peek();
    if (!kind.ok()) {
        return std::move(kind).error();
    }
    std::string found;
    switch (kind.value()) {
        case Kind::Null: {
            // Scalars are consumed so the reported position lies after the offending value.
            auto null = source.read_null();
            if (!null.ok()) {
                return std::move(null).error();
            }
            found = "null";
            break;
        }
        case Kind::Bool: {
            auto value = source.read_bool();
            if (!value.ok()) {
                return std::move(value).error();
            }
            found = describe_bool(value.value());
            break;
        }
        case Kind::Number: {
            auto text = source.read_number();
            if (!text.ok()) {
                return std::move(text).error();
            }
            found = describe_number(text.value());
            break;
        }
        case Kind::String: {
            auto text = source.read_string();
            if (!text.ok()) {
                return std::move(text).error();
            }
            found = describe_string(text.value());
            break;
        }
        // Arrays and objects are left unread, so the reader still stands at their opening bracket.
        case Kind::Array:
            found = "sequence";
            break;
        case Kind::Object:
            found = "map";
            break;
    }
    return source.error("invalid type: " + found + ", expected " + std::string(expected));
}

Result<std::string> read_string(Source& source) {
    return source.read_string();
}

Result<bool> read_bool(Source& source) {
    return source.read_bool();
}

Result<std::uint64_t> read_u64(Source& source) {
    return read_unsigned(source, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::uint32_t> read_u32(Source& source) {
    // The range check above ensures that the value fits, so the cast keeps it exactly; read_u8
    // relies on the same check.
    auto value = read_unsigned(source, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    return static_cast<std::uint32_t>(value.value());
}

Result<std::uint8_t> read_u8(Source& source) {
    auto value = read_unsigned(source, std::numeric_limits<std::uint8_t>::max(), "u8");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    return static_cast<std::uint8_t>(value.value());
}

Result<std::int64_t> read_i64(Source& source) {
    return read_signed(source, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                       "i64");
}

Result<std::int32_t> read_i32(Source& source) {
    auto value = read_signed(source, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), "i32");
    if (!value.ok()) {
        return std::move(value).failure();
    }
    return static_cast<std::int32_t>(value.value());
}

// Returns the accepted name. `check` is called exactly once on every path that reaches a name, and
// an empty text from it means the name is accepted.
Result<std::string> read_variant_name(Source& source, const std::function<std::string(std::string_view)>& check) {
    static constexpr const char* kNotSingleKey = "invalid value: map, expected map with a single key";
    auto kind = source.peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() == Kind::String) {
        auto name = source.read_string();
        if (!name.ok()) {
            return std::move(name).failure();
        }
        // A refused string is reported at the position just after the string, carrying the refusal
        // text unchanged.
        std::string refusal = check(name.value());
        if (!refusal.empty()) {
            return fail(source.error(std::move(refusal)));
        }
        return name;
    }
    if (kind.value() != Kind::Object) {
        // A number, boolean or null is consumed by `invalid_type`; an array is not.
        return fail(invalid_type(source, "string or map"));
    }
    ZORVEK_TRY(source.begin_object());
    // The byte reader judges the name right after it, before the colon; a buffered object is judged
    // whole first.
    auto key = source.buffered() ? source.next_member() : source.next_member_checked(check);
    if (!key.ok()) {
        return std::move(key).failure();
    }
    // An empty object `{}` has no name and fails as a map without a single key.
    if (!key.value().has_value()) {
        return fail(source.error(kNotSingleKey));
    }
    std::string name = std::move(*key.value());
    // On the buffered path the member's value is read whole before anything is judged, so the
    // single-key rule wins over the name. For example, {"bogus":null,"x":null} fails as "map with
    // a single key" rather than as an unknown variant.
    if (source.buffered()) {
        // A buffered object is judged whole: first as a map with a single key, then by its name, then
        // by its member's value.
        auto value = read_value(source);
        if (!value.ok()) {
            return std::move(value).failure();
        }
        auto second = source.next_member();
        if (!second.ok()) {
            return std::move(second).failure();
        }
        if (second.value().has_value()) {
            return fail(source.error(kNotSingleKey));
        }
        std::string refusal = check(name);
        if (!refusal.empty()) {
            return fail(source.error(std::move(refusal)));
        }
        const Value& member = value.value();
        // Only the buffered form also accepts an empty object as the member's value.
        if (member.kind == Kind::Null || (member.kind == Kind::Object && member.members.empty())) {
            return name;
        }
        // A non-empty object gets an "invalid value" message, while other kinds get an "invalid
        // type" message naming the kind.
        if (member.kind == Kind::Object) {
            return fail(source.error("invalid value: map, expected null or empty map"));
        }
        return fail(source.error("invalid type: " + describe_kind(member) + ", expected null or empty map"));
    }
    // On the byte path the name has already been approved by `next_member_checked`, so only the
    // member's value and the closing brace remain to be checked.
    auto value_kind = source.peek();
    if (!value_kind.ok()) {
        return std::move(value_kind).failure();
    }
    if (value_kind.value() != Kind::Null) {
        // A scalar value is consumed by `invalid_type`, so its error stands after it.
        return fail(invalid_type(source, "null"));
    }
    ZORVEK_TRY(source.read_null());
    // The second-member check comes after the null on this path, so {"x":null,"y":null} fails only
    // once "y" is met.
    auto second = source.next_member();
    if (!second.ok()) {
        return std::move(second).failure();
    }
    if (second.value().has_value()) {
        return fail(source.error(kNotSingleKey));
    }
    return name;
}

// Builds the variant-name error text handed back by `check` functions and `parse` callbacks.
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    std::string message = "unknown variant `";
    message += text;
    message += "`, expected ";
    const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1) {
        return message + quoted(names[0]);
    }
    if (names.size() == 2) {
        // Example: text "rc" with names stable and beta gives "unknown variant `rc`, expected
        // `stable` or `beta`".
        return message + quoted(names[0]) + " or " + quoted(names[1]);
    }
    // With three or more names they are joined by commas after "one of ", in the order given.
    message += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            message += ", ";
        }
        message += quoted(names[i]);
    }
    return message;
}

}  // namespace zorvek::json
