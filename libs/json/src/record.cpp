/*
 * Reads a JSON record into a table of fields, taking either an object keyed by field name or, when
 * allowed, an array holding the fields in table order. read_record peeks at the kind and picks the
 * form, and both forms pass each value through read_field, so a null for an optional field
 * consumes the null without calling that field's reader.
 */
#include "zorvek/json/record.hpp"

#include <cassert>
#include <memory>
#include <vector>

#include "zorvek/json/read.hpp"

namespace zorvek::json {

namespace {

// Reads one field's value; null for an optional field means no value.
Result<void> read_field(Source& source, const Field& field) {
    assert(field.read);
    if (field.presence == Presence::Optional) {
        auto kind = source.peek();
        if (!kind.ok()) {
            return std::move(kind).failure();
        }
        // The null is consumed here and the field's reader is never called, so its target keeps
        // whatever it held before.
        if (kind.value() == Kind::Null) {
            return source.read_null();
        }
    }
    return field.read(source);
}

// For a count of 2 and 3 fields of struct ManifestSignature this gives "invalid length 2, expected
// struct ManifestSignature with 3 elements"; an expected count of 1 takes the singular.
std::string invalid_length(std::size_t count, std::string_view name, std::size_t expected) {
    return "invalid length " + std::to_string(count) + ", expected struct " + std::string(name) + " with " +
           std::to_string(expected) + (expected == 1 ? " element" : " elements");
}

Result<void> read_object_form(Source& source, std::span<const Field> fields, const RecordOptions& options) {
    ZORVEK_TRY(source.begin_object());
    // Which fields were given; records have few fields, so the flags normally live on the stack.
    constexpr std::size_t kInline = 32;
    bool inline_seen[kInline] = {};
    std::unique_ptr<bool[]> more_seen;
    bool* seen = inline_seen;
    if (fields.size() > kInline) {
        // make_unique value-initializes the array, so these flags start false like the inline
        // ones.
        more_seen = std::make_unique<bool[]>(fields.size());
        seen = more_seen.get();
    }
    for (;;) {
        auto key = source.next_member();
        if (!key.ok()) {
            return std::move(key).failure();
        }
        if (!key.value().has_value()) {
            break;
        }
        std::size_t index = 0;
        // Names match byte for byte, so a key that differs only in case is treated as unknown.
        while (index < fields.size() && fields[index].name != *key.value()) {
            ++index;
        }
        // Unknown keys go to read_unknown when it is set, which takes ownership of the key, or are
        // skipped; repeats of unknown keys are never flagged.
        if (index == fields.size()) {
            if (options.read_unknown) {
                ZORVEK_TRY(options.read_unknown(std::move(*key.value()), source));
            } else {
                ZORVEK_TRY(skip_value(source));
            }
            continue;
        }
        if (seen[index]) {
            return fail(source.error("duplicate field `" + *key.value() + "`"));
        }
        // A field is marked as given before its value is read, and a null for an optional field
        // counts too, so a later repeat of it is refused.
        seen[index] = true;
        ZORVEK_TRY(read_field(source, fields[index]));
    }
    // This runs only after the closing brace and in table order, so the first missing required
    // field is the one reported.
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (fields[index].presence == Presence::Required && !seen[index]) {
            return fail(source.error("missing field `" + std::string(fields[index].name) + "`"));
        }
    }
    return {};
}

Result<void> read_array_form(Source& source, std::string_view name, std::span<const Field> fields,
                             const RecordOptions& options) {
    ZORVEK_TRY(source.begin_array());
    for (std::size_t index = 0; index < fields.size(); ++index) {
        auto more = source.next_element();
        if (!more.ok()) {
            return std::move(more).failure();
        }
        if (!more.value()) {
            return fail(source.error(invalid_length(index, name, fields.size())));
        }
        ZORVEK_TRY(read_field(source, fields[index]));
    }
    std::size_t count = fields.size();
    for (;;) {
        auto more = source.next_element();
        if (!more.ok()) {
            return std::move(more).failure();
        }
        if (!more.value()) {
            break;
        }
        // With this option the first extra element fails before it is read.
        if (options.extra_values == ExtraValues::TrailingCharacters) {
            return fail(source.error("trailing characters"));
        }
        // Otherwise extras are still parsed, so a syntax error inside one wins over the length
        // error, which reports the total element count.
        ZORVEK_TRY(skip_value(source));
        ++count;
    }
    if (count != fields.size()) {
        return fail(source.error(invalid_length(count, name, fields.size())));
    }
    return {};
}

}  // namespace

Result<void> read_record(Source& source, std::string_view name, std::span<const Field> fields,
                         const RecordOptions& options) {
    auto kind = source.peek();
    if (!kind.ok()) {
        return std::move(kind).failure();
    }
    if (kind.value() == Kind::Object) {
        return read_object_form(source, fields, options);
    }
    if (kind.value() == Kind::Array && options.allow_array) {
        return read_array_form(source, name, fields, options);
    }
    // Any other kind, or an array when allow_array is off, is a type error naming the expected
    // struct; for a refused array only peek has run, so the position is before its bracket.
    return fail(invalid_type(source, "struct " + std::string(name)));
}

}  // namespace zorvek::json
