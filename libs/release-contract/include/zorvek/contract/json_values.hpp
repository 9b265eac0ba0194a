#pragma once

// The JSON readers of the contract's value types, release enums and whole numbers, shared by every
// document reader. Each reads one value from a JSON source (a byte reader or a cursor over a buffered
// value). A member that is not a JSON string (or null, for the optional readers) fails with the JSON
// reader's "invalid type" error; a string that a value type refuses fails with a JSON error whose
// message is the contract error's display text (`format_contract_error`), at the position just after
// the string. The JSON library adds " at line L column C" when the error is shown.

#include <cstdint>
#include <optional>
#include <string>

#include "zorvek/contract/release_enums.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/json/reader.hpp"

namespace zorvek::contract {

json::Result<Sha256Hex> read_json_sha256_hex(json::Source& source);
// A member of a buffered document body (such as the game manifest's, gathered before it is judged);
// errors carry `position`, where the byte reader stood when the body was read.
json::Result<Sha256Hex> read_content_sha256_hex(const json::Value& value, json::Position position);
json::Result<SemanticVersion> read_json_semantic_version(json::Source& source);
json::Result<UtcTimestamp> read_json_utc_timestamp(json::Source& source);
json::Result<ManagedPath> read_json_managed_path(json::Source& source);

// null gives no value; any other value is read as by the reader without "optional". An empty string
// is a string and is judged like any other.
json::Result<std::optional<std::string>> read_json_optional_string(json::Source& source);
json::Result<std::optional<Sha256Hex>> read_json_optional_sha256_hex(json::Source& source);
json::Result<std::optional<SemanticVersion>> read_json_optional_version(json::Source& source);
json::Result<std::optional<UtcTimestamp>> read_json_optional_timestamp(json::Source& source);

// A release enum as a JSON string of its text, or as an object whose one member is named by the text
// and has the value null (on a buffered value also an empty object). Unknown texts fail with the
// variant-name error ("unknown variant `x`, expected ...").
json::Result<Product> read_json_product(json::Source& source);
json::Result<UpdateChannel> read_json_update_channel(json::Source& source);
json::Result<Platform> read_json_platform(json::Source& source);
json::Result<Architecture> read_json_architecture(json::Source& source);

// Whole numbers of the documents: 0 to 18446744073709551615, and -2147483648 to 2147483647. A number
// with a fraction or exponent, or beyond 64 bits, fails as "floating point"; one out of range fails
// with "invalid value: integer `{n}`, expected u64" (or i32).
json::Result<std::uint64_t> read_json_u64(json::Source& source);
json::Result<std::int32_t> read_json_i32(json::Source& source);

}  // namespace zorvek::contract
