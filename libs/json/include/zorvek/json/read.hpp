#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zorvek/json/reader.hpp"

namespace zorvek::json {

// Typed reads of one value. A value of another kind fails with
// "invalid type: {kind}, expected {what}", where {kind} names the value met:
//   string "text"        (the text escaped as a JSON string)
//   integer `5`          (a whole number that fits in 64 bits, signed or unsigned)
//   floating point `1.0` (a number with a fraction or exponent, or a whole number beyond 64 bits,
//                         shown as written)
//   boolean `true`, null, sequence (an array), map (an object).
// A whole number of the right kind outside the target's range fails with
// "invalid value: integer `{n}`, expected {type}", {type} being u64, u32, u8, i64 or i32.

// The "invalid type" error for the next value, expected to be `expected`. The value is consumed when
// it is a string, number, boolean or null (so the error stands after it); an array or object is not.
// If the next value is malformed, that syntax error is returned instead.
Error invalid_type(Source& source, std::string_view expected);

// The {kind} text of a buffered value, as in the errors above.
std::string describe_kind(const Value& value);

Result<std::string> read_string(Source& source);  // expected "a string"
Result<bool> read_bool(Source& source);           // expected "a boolean"
Result<std::uint64_t> read_u64(Source& source);
Result<std::uint32_t> read_u32(Source& source);
Result<std::uint8_t> read_u8(Source& source);
Result<std::int64_t> read_i64(Source& source);
Result<std::int32_t> read_i32(Source& source);

// null gives no value; anything else is read by `read` (a function Source& -> Result<T>).
template <class Read>
auto read_optional(Source& source, Read&& read)
    -> Result<std::optional<typename decltype(read(std::declval<Source&>()))::value_type>> {
    using T = typename decltype(read(std::declval<Source&>()))::value_type;
    auto kind = source.peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() == Kind::Null) {
        auto null = source.read_null();
        if (!null.ok()) {
            return std::move(null).failure();
        }
        return std::optional<T>();
    }
    auto value = read(source);
    if (!value.ok()) {
        return std::move(value).failure();
    }
    return std::optional<T>(std::move(value).value());
}

// Reads a JSON array whose elements are each read by `read` (a function Source& -> Result<T>), in
// document order; any other value fails with "invalid type: {kind}, expected a sequence", and the first
// element that fails ends the read. `expected_count`, when the caller knows it, sizes the list at once.
template <class Read>
auto read_array(Source& source, Read&& read, std::size_t expected_count = 0)
    -> Result<std::vector<typename decltype(read(std::declval<Source&>()))::value_type>> {
    using T = typename decltype(read(std::declval<Source&>()))::value_type;
    std::vector<T> elements;
    ZORVEK_TRY(source.begin_array());
    elements.reserve(expected_count);
    for (;;) {
        auto more = source.next_element();
        if (!more.ok()) {
            return std::move(more).failure();
        }
        if (!more.value()) {
            return elements;
        }
        auto element = read(source);
        if (!element.ok()) {
            return std::move(element).failure();
        }
        elements.push_back(std::move(element).value());
    }
}

// Reads the variant name of an enum in either of its forms and passes it to `check`, which returns
// an empty text for a known name and the variant-name error text ("unknown variant `x`, expected ...")
// for any other. The forms:
// - a JSON string, the name;
// - an object with exactly one member, whose key is the name and whose value is null (on a buffered
//   value also an empty object). An object with no member or a second member fails with
//   "invalid value: map, expected map with a single key"; another member value with
//   "invalid type: {kind}, expected null" ("expected null or empty map" on a buffered value).
// Any other value fails with "invalid type: {kind}, expected string or map". The object form counts
// as one level of nesting. A refused name fails right after the name was read, before the colon that
// follows it; on a buffered value the member count is judged first, then the name, then the member's value.
Result<std::string> read_variant_name(Source& source, const std::function<std::string(std::string_view)>& check);

// The variant-name error for `text` among the known `names`: "unknown variant `x`, expected `a` or `b`"
// for two names, "..., expected one of `a`, `b`, `c`" for more, "..., expected `a`" for one.
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);

// Reads an enum by `parse`, a function std::string_view -> zorvek::Result<T, std::string> whose error is
// the variant-name error text, in the forms of `read_variant_name`.
template <class Parse>
auto read_enum(Source& source, Parse&& parse)
    -> Result<typename decltype(parse(std::string_view()))::value_type> {
    using T = typename decltype(parse(std::string_view()))::value_type;
    std::optional<T> found;
    auto name = read_variant_name(source, [&](std::string_view text) -> std::string {
        auto parsed = parse(text);
        if (!parsed.ok()) {
            return std::move(parsed).error();
        }
        found = std::move(parsed).value();
        return std::string();
    });
    if (!name.ok()) {
        return std::move(name).failure();
    }
    return std::move(*found);
}

}  // namespace zorvek::json
