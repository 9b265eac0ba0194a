#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zorvek/json/reader.hpp"

namespace zorvek::json {

// Reads the value of one member from the source (and stores it where the caller wants it).
using FieldReader = std::function<Result<void>(Source&)>;

enum class Presence : std::uint8_t { Required, Optional };

// One member of a record, in declared order.
struct Field {
    std::string_view name;
    Presence presence = Presence::Required;
    // Reads a value of the member's type. For an optional member it is called only for a value other
    // than null: null, like a missing member, means no value and leaves the target as it was.
    FieldReader read;
};

// What an array form with more values than the record has fields fails with.
enum class ExtraValues : std::uint8_t {
    // "invalid length {n}, ...", counting every value (the extra values are read to their end first).
    InvalidLength,
    // "trailing characters" as soon as a value follows the last field's value; it is not read.
    TrailingCharacters,
};

struct RecordOptions {
    // Whether the record may also come as a JSON array of its values in declared order.
    bool allow_array = true;
    // Reads the value of a member the record does not define, given its key; when empty, the value is
    // skipped (it must still be well-formed JSON).
    std::function<Result<void>(std::string key, Source&)> read_unknown;
    ExtraValues extra_values = ExtraValues::InvalidLength;
};

// Reads a record named `name` (such as "ManifestFile") whose members are `fields`:
// - A JSON object: members in any order, keys compared byte for byte after unescaping. A key of no
//   field goes to `read_unknown`; a field's key met a second time fails with
//   "duplicate field `{name}`" (also when the first value was null), before its value is read. At the
//   closing brace the first required field that was not given, in declared order, fails with
//   "missing field `{name}`".
// - A JSON array, when allowed: the values of the fields in declared order, an optional one as null
//   or a value. Fewer values fail with "invalid length {n}, expected struct {Name} with {m} elements"
//   ({n} values present, {m} fields; "element" when {m} is 1); more values fail as
//   `options.extra_values` says.
// - Anything else fails with "invalid type: {kind}, expected struct {Name}".
// Errors of a field's reader pass unchanged; the read stops at the first error.
Result<void> read_record(Source& source, std::string_view name, std::span<const Field> fields,
                         const RecordOptions& options = {});

// A field reader that reads by `read` (a function Source& -> Result<T>) and assigns the value to
// `target` (a T or a std::optional<T>), which must outlive the read.
template <class Target, class Read>
FieldReader into(Target& target, Read read) {
    return [&target, read = std::move(read)](Source& source) -> Result<void> {
        auto value = read(source);
        if (!value.ok()) {
            return std::move(value).failure();
        }
        target = std::move(value).value();
        return {};
    };
}

}  // namespace zorvek::json
