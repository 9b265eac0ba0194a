/*
 * Decodes a request's JSON arguments once and then takes single named values out of them. Every
 * failure is worded "invalid args `key` for command `name`: detail". The constructor keeps the
 * parsed document only when it is an object and normalizes every object inside it. Each getter
 * finds its key and hands the buffered value to a JSON reader. When the payload does not parse or
 * is not an object, nothing is kept, so every required getter reports its key missing and
 * optional_text answers none.
 */
#include "zorvek/shell/ipc_arguments.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "zorvek/json/read.hpp"
#include "zorvek/json/reader.hpp"

namespace zorvek::shell {

namespace {

// The index in this array is the PlayModeRequest value. parse_play_mode casts the index to the
// enum and to_text indexes by the enum, so the order here must follow the enum's numbering.
constexpr std::array<std::string_view, 2> kPlayModeTexts = {"online", "offline_ready"};
// The number of values a settings array may hold; settings() rejects longer arrays.
constexpr std::size_t kSettingsFieldCount = 7;

// The value as the page's arguments are decoded into a map: in every object the last of equal keys
// wins and the members are ordered by the bytes of their keys.
void normalize_objects(json::Value& value) {
    // Array elements are walked before the kind check, so objects nested in arrays are normalized
    // even though the array's own order is kept.
    for (json::Value& element : value.elements) {
        normalize_objects(element);
    }
    if (value.kind != json::Kind::Object) {
        return;
    }
    for (json::Member& member : value.members) {
        normalize_objects(member.value);
    }
    // Equal keys stay in document order, so the last of each run is the one that counts.
    std::stable_sort(value.members.begin(), value.members.end(),
                     [](const json::Member& left, const json::Member& right) { return left.key < right.key; });
    // Example: the members b:1, a:2, b:3 sort stably to a:2, b:1, b:3. The loop then keeps a:2 and
    // b:3.
    std::vector<json::Member> unique;
    unique.reserve(value.members.size());
    for (json::Member& member : value.members) {
        if (!unique.empty() && unique.back().key == member.key) {
            unique.back().value = std::move(member.value);
        } else {
            unique.push_back(std::move(member));
        }
    }
    value.members = std::move(unique);
}

// An exact, case-sensitive match. Any other text fails with json::unknown_variant built from the
// text and the accepted texts.
zorvek::Result<PlayModeRequest, std::string> parse_play_mode(std::string_view text) {
    for (std::size_t i = 0; i < kPlayModeTexts.size(); ++i) {
        if (kPlayModeTexts[i] == text) {
            return static_cast<PlayModeRequest>(i);
        }
    }
    return fail(json::unknown_variant(text, kPlayModeTexts));
}

// Reads one buffered value by `read`; the failure is the decoder's message without a position.
template <class Read>
auto read_buffered(const json::Value& value, Read&& read) -> zorvek::Result<
    typename decltype(read(std::declval<json::Source&>()))::value_type, std::string> {
    // Reading through the Source interface lets the same readers that decode streamed text work on
    // an already parsed value.
    json::ValueReader reader(value, json::Position{});
    auto result = read(static_cast<json::Source&>(reader));
    if (!result.ok()) {
        return fail(std::move(result).error().message);
    }
    return std::move(result).value();
}

}  // namespace

// The inverse of parse_play_mode: it indexes kPlayModeTexts by the enum's value.
std::string_view to_text(PlayModeRequest mode) noexcept { return kPlayModeTexts[static_cast<std::size_t>(mode)]; }

// command_ is kept only to name the command in error messages.
IpcArguments::IpcArguments(std::string_view command, std::string_view args_json) : command_(command) {
    auto parsed = json::parse_document(args_json);
    if (parsed.ok() && parsed->kind == json::Kind::Object) {
        payload_ = std::move(parsed).value();
        normalize_objects(*payload_);
    }
}

// Keys are unique after normalization, so the first byte-for-byte match is the only one.
const json::Value* IpcArguments::find(std::string_view key) const {
    if (!payload_) {
        return nullptr;
    }
    for (const json::Member& member : payload_->members) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

std::string IpcArguments::invalid(std::string_view key, std::string_view detail) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(detail);
}

// Example: login_account without password gives "invalid args `password` for command
// `login_account`: command login_account missing required key password".
std::string IpcArguments::missing(std::string_view key) const {
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

ArgumentResult<std::string> IpcArguments::required_text(std::string_view key) const {
    const json::Value* value = find(key);
    if (value == nullptr) {
        return fail(missing(key));
    }
    auto text = read_buffered(*value, json::read_string);
    if (!text.ok()) {
        return fail(invalid(key, text.error()));
    }
    return std::move(text).value();
}

// An absent key answers none without any reading. A present value goes through
// json::read_optional, whose rule decides which values also answer none; anything it cannot read
// fails as invalid.
ArgumentResult<std::optional<std::string>> IpcArguments::optional_text(std::string_view key) const {
    const json::Value* value = find(key);
    if (value == nullptr) {
        return std::optional<std::string>();
    }
    auto text = read_buffered(*value, [](json::Source& source) { return json::read_optional(source, json::read_string); });
    if (!text.ok()) {
        return fail(invalid(key, text.error()));
    }
    return std::move(text).value();
}

// Reading the string and matching the text both happen inside json::read_enum with
// parse_play_mode. A missing key fails just as it does in required_text.
ArgumentResult<PlayModeRequest> IpcArguments::play_mode(std::string_view key) const {
    const json::Value* value = find(key);
    if (value == nullptr) {
        return fail(missing(key));
    }
    auto mode = read_buffered(*value, [](json::Source& source) { return json::read_enum(source, parse_play_mode); });
    if (!mode.ok()) {
        return fail(invalid(key, mode.error()));
    }
    return mode.value();
}

ArgumentResult<core::LauncherSettings> IpcArguments::settings(std::string_view key) const {
    const json::Value* value = find(key);
    if (value == nullptr) {
        return fail(missing(key));
    }
    // A longer array is judged after its first seven values have been read, as a record is read from
    // a sequence: a wrong value among them is what gets reported.
    if (value->kind == json::Kind::Array && value->elements.size() > kSettingsFieldCount) {
        json::Value first_seven = json::Value::array(
            std::vector<json::Value>(value->elements.begin(), value->elements.begin() + kSettingsFieldCount));
        auto read = read_buffered(first_seven, core::read_launcher_settings_object_or_array);
        if (!read.ok()) {
            return fail(invalid(key, read.error()));
        }
        // Example: nine values whose first seven read well fail with "invalid length 9, expected
        // fewer elements in array". If the third value were wrong, the third value's own error
        // would be reported instead.
        return fail(invalid(key, "invalid length " + std::to_string(value->elements.size()) +
                                     ", expected fewer elements in array"));
    }
    // Objects, and arrays of up to seven values, go straight to
    // read_launcher_settings_object_or_array, which judges short arrays itself.
    auto read = read_buffered(*value, core::read_launcher_settings_object_or_array);
    if (!read.ok()) {
        return fail(invalid(key, read.error()));
    }
    return std::move(read).value();
}

}  // namespace zorvek::shell
