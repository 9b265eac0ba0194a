/*
 * Adapts the contract's value types and enumerations to the JSON reader: each function reads one
 * value from a source and returns either the typed value or a JSON error. String-backed types go
 * through one shared helper that reads a string first and then hands it to the type's from_string.
 * Enumerations go through read_enum with the type's variant parser, and the optional forms wrap
 * the plain readers in read_optional.
 */
#include "zorvek/contract/json_values.hpp"

#include "zorvek/json/read.hpp"

namespace zorvek::contract {

namespace {

// Reads a JSON string and makes a value type of it by `make` (std::string -> ContractResult<T>).
template <class Make>
auto read_contract_value(json::Source& source, Make make)
    -> json::Result<typename decltype(make(std::string()))::value_type> {
    // A value that is not a string fails here with the reader's own error, before `make` is ever
    // called.
    auto text = json::read_string(source);
    if (!text.ok()) {
        return std::move(text).failure();
    }
    auto value = make(std::move(text).value());
    if (!value.ok()) {
        // A string the type refuses is reported at the position the source then holds. Its message
        // is the contract error as code name, colon and message, and value_rule is set on it.
        json::Error error = source.error(format_contract_error(value.error()));
        error.value_rule = true;
        return fail(std::move(error));
    }
    return std::move(value).value();
}

}  // namespace

json::Result<Sha256Hex> read_json_sha256_hex(json::Source& source) {
    return read_contract_value(source, Sha256Hex::from_string);
}

// Reads a digest from a value already held in memory by wrapping it in a reader whose errors carry
// the given position.
json::Result<Sha256Hex> read_content_sha256_hex(const json::Value& value, json::Position position) {
    json::ValueReader reader(value, position);
    return read_json_sha256_hex(reader);
}

json::Result<SemanticVersion> read_json_semantic_version(json::Source& source) {
    return read_contract_value(source, SemanticVersion::from_string);
}

json::Result<UtcTimestamp> read_json_utc_timestamp(json::Source& source) {
    return read_contract_value(source, UtcTimestamp::from_string);
}

json::Result<ManagedPath> read_json_managed_path(json::Source& source) {
    return read_contract_value(source, ManagedPath::from_string);
}

// Each optional form returns either an empty optional or the value its plain reader produced; any
// failure of that reader is returned as it is.
json::Result<std::optional<std::string>> read_json_optional_string(json::Source& source) {
    return json::read_optional(source, json::read_string);
}

json::Result<std::optional<Sha256Hex>> read_json_optional_sha256_hex(json::Source& source) {
    return json::read_optional(source, read_json_sha256_hex);
}

json::Result<std::optional<SemanticVersion>> read_json_optional_version(json::Source& source) {
    return json::read_optional(source, read_json_semantic_version);
}

json::Result<std::optional<UtcTimestamp>> read_json_optional_timestamp(json::Source& source) {
    return json::read_optional(source, read_json_utc_timestamp);
}

// The parse function decides which variant names are accepted; read_enum turns its answer into a
// result or an error.
json::Result<Product> read_json_product(json::Source& source) {
    return json::read_enum(source, parse_product_variant);
}

json::Result<UpdateChannel> read_json_update_channel(json::Source& source) {
    return json::read_enum(source, parse_update_channel_variant);
}

json::Result<Platform> read_json_platform(json::Source& source) {
    return json::read_enum(source, parse_platform_variant);
}

json::Result<Architecture> read_json_architecture(json::Source& source) {
    return json::read_enum(source, parse_architecture_variant);
}

// These forward to the JSON library's integer readers unchanged, under the contract's read_json_
// names.
json::Result<std::uint64_t> read_json_u64(json::Source& source) { return json::read_u64(source); }

json::Result<std::int32_t> read_json_i32(json::Source& source) { return json::read_i32(source); }

}  // namespace zorvek::contract
