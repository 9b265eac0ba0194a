/*
 * Reads the page's bridge messages and writes the scripts that answer it. Each parser lists its
 * JSON fields with a reader per field and hands them to read_message, which reads the whole text
 * as one record and returns the reader's error text on failure. The two script builders call the
 * shim's native entry: settle for an invoke's reply and event for a delivered event. Every text is
 * quoted as a JSON string.
 */
#include "zorvek/host/bridge_protocol.hpp"

#include <array>
#include <optional>

#include "zorvek/json/read.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/record.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::host {
namespace {

// Callback and event ids are JavaScript numbers; larger values would lose precision in the page.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// For instance 2^53 - 1 passes but 2^53 fails, since the page could not tell it apart from 2^53 +
// 1.
json::Result<std::uint64_t> read_id(json::Source& source) {
    auto id = json::read_u64(source);
    if (id.ok() && *id > kMaxSafeInteger) {
        return zorvek::fail(source.error("invalid value: id beyond the safe integer range"));
    }
    return id;
}

// Stores the value of a successful read in `target`.
#define ZORVEK_HOST_READ_INTO(target, expr)            \
    do {                                               \
        auto zorvek_read_ = (expr);                    \
        if (!zorvek_read_.ok()) {                      \
            return std::move(zorvek_read_).failure();  \
        }                                              \
        (target) = std::move(zorvek_read_).value();    \
        return {};                                     \
    } while (false)

// Reads a whole message as an object of `fields`; the error is the reader's text with its position.
zorvek::Result<void, std::string> read_message(std::string_view text, std::string_view name,
                                               std::span<const json::Field> fields) {
    auto read = json::read_document(text, [&](json::Source& source) {
        return json::read_record(source, name, fields, json::RecordOptions{.allow_array = false, .read_unknown = {}});
    });
    if (!read.ok()) {
        return zorvek::fail(json::format_error(read.error()));
    }
    return {};
}

}  // namespace

zorvek::Result<InvokeMessage, std::string> parse_invoke_message(std::string_view text) {
    InvokeMessage message;
    std::optional<json::Value> args;
    const std::array<json::Field, 5> fields = {{
        {"token", json::Presence::Required,
         [&](json::Source& s) -> json::Result<void> {
             // ZORVEK_HOST_READ_INTO returns from this lambda, so it must be the lambda's whole
             // body; a failed read passes its error up unchanged.
             ZORVEK_HOST_READ_INTO(message.token, json::read_string(s));
         }},
        {"cmd", json::Presence::Required,
         [&](json::Source& s) -> json::Result<void> {
             ZORVEK_HOST_READ_INTO(message.command, json::read_string(s));
         }},
        {"args", json::Presence::Optional,
         [&](json::Source& s) -> json::Result<void> {
             // args may be any JSON value. It is kept parsed and written back compactly below, so
             // the dispatcher never sees the page's own spacing.
             auto value = json::read_value(s);
             if (!value.ok()) {
                 return std::move(value).failure();
             }
             args = std::move(value).value();
             return {};
         }},
        {"resolve", json::Presence::Required,
         [&](json::Source& s) -> json::Result<void> { ZORVEK_HOST_READ_INTO(message.resolve_id, read_id(s)); }},
        {"reject", json::Presence::Required,
         [&](json::Source& s) -> json::Result<void> { ZORVEK_HOST_READ_INTO(message.reject_id, read_id(s)); }},
    }};
    auto parsed = read_message(text, "InvokeMessage", fields);
    if (!parsed.ok()) {
        return std::move(parsed).failure();
    }
    // A message without "args" gives the command the empty object "{}".
    message.args_json = args ? json::to_json_text(*args, json::Layout::Compact) : std::string("{}");
    return message;
}

zorvek::Result<ListenArgs, std::string> parse_listen_args(std::string_view args_json) {
    ListenArgs args;
    const std::array<json::Field, 2> fields = {{
        {"event", json::Presence::Required,
         [&](json::Source& s) -> json::Result<void> { ZORVEK_HOST_READ_INTO(args.event, json::read_string(s)); }},
        {"handler", json::Presence::Required,
         [&](json::Source& s) -> json::Result<void> { ZORVEK_HOST_READ_INTO(args.handler, read_id(s)); }},
    }};
    // "handler" is the page's callback id and is range-checked like the invoke ids.
    auto parsed = read_message(args_json, "ListenArgs", fields);
    if (!parsed.ok()) {
        return std::move(parsed).failure();
    }
    return args;
}

zorvek::Result<UnlistenArgs, std::string> parse_unlisten_args(std::string_view args_json) {
    UnlistenArgs args;
    const std::array<json::Field, 2> fields = {{
        {"event", json::Presence::Required,
         [&](json::Source& s) -> json::Result<void> { ZORVEK_HOST_READ_INTO(args.event, json::read_string(s)); }},
        {"eventId", json::Presence::Required,
         [&](json::Source& s) -> json::Result<void> { ZORVEK_HOST_READ_INTO(args.event_id, read_id(s)); }},
    }};
    // The unlisten form names the id that listen returned, under the key "eventId".
    auto parsed = read_message(args_json, "UnlistenArgs", fields);
    if (!parsed.ok()) {
        return std::move(parsed).failure();
    }
    return args;
}

// The text travels as a JavaScript string literal (JSON string syntax is valid JavaScript) and the shim
// parses a result with JSON.parse, so every key of the result, "__proto__" included, arrives as data.
std::string reply_script(const InvokeMessage& invoke, bool ok, std::string_view text) {
    // For resolve 3, reject 4, a success and the text "x", this builds kShimNativeEntry followed
    // by .settle(3,4,true,"x"); a failure sends false with the error text.
    std::string script(kShimNativeEntry);
    script += ".settle(";
    script += std::to_string(invoke.resolve_id);
    script += ',';
    script += std::to_string(invoke.reject_id);
    script += ok ? ",true," : ",false,";
    json::append_json_string(script, text);
    script += ");";
    return script;
}

std::string event_script(std::uint64_t handler, std::string_view event, std::uint64_t event_id,
                         std::string_view payload_json) {
    // payload_json is pasted in as it stands, so it must already be one JSON value. Event ready,
    // id 7 and payload {"a":1} make the record {"event":"ready","id":7,"payload":{"a":1}}.
    std::string record;
    record += "{\"event\":";
    json::append_json_string(record, event);
    record += ",\"id\":";
    record += std::to_string(event_id);
    record += ",\"payload\":";
    record += payload_json;
    record += '}';
    std::string script(kShimNativeEntry);
    script += ".event(";
    script += std::to_string(handler);
    script += ',';
    // The whole record then travels as one JSON string literal; handler 5 gives
    // .event(5,"{\"event\":...}"); after the entry name.
    json::append_json_string(script, record);
    script += ");";
    return script;
}

}  // namespace zorvek::host
