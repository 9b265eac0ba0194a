#pragma once

// The named arguments of one IPC request, taken out of the page's argument object. Every failure is the
// invalid-arguments text "invalid args `ARG` for command `CMD`: DETAIL", where DETAIL is
// "command CMD missing required key ARG" for an absent key (or a payload that is no object) and the JSON
// decoder's message for a value of the wrong type or range.
//
// The object is held as a map from key to value, as the page's JSON is decoded: a key given twice keeps
// its last value, and the members of every object are visited in ascending byte order of their keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/json/value.hpp"

namespace zorvek::shell {

// The `playMode` argument of an online or offline launch.
enum class PlayModeRequest : std::uint8_t { Online, OfflineReady };

std::string_view to_text(PlayModeRequest mode) noexcept;

template <class T>
using ArgumentResult = zorvek::Result<T, std::string>;

class IpcArguments {
public:
    // The arguments of `command` from the page's argument JSON (normally an object; anything else,
    // also text that is no JSON, holds no key).
    IpcArguments(std::string_view command, std::string_view args_json);

    // A present JSON string, the empty one included.
    ArgumentResult<std::string> required_text(std::string_view key) const;
    // Nothing for an absent key or null; a JSON string; any other value fails.
    ArgumentResult<std::optional<std::string>> optional_text(std::string_view key) const;
    // Exactly "online" or "offline_ready", as a string or as the single-key object {"online": null}.
    ArgumentResult<PlayModeRequest> play_mode(std::string_view key) const;
    // The settings object (all seven keys, read in ascending byte order of the key, the first missing
    // one in field order reported after all were read; other keys ignored; null a wrong type) or the
    // array of exactly seven values in field order. Only the JSON shape is judged here; the settings
    // rules belong to the save.
    ArgumentResult<core::LauncherSettings> settings(std::string_view key) const;

private:
    // The value of `key`, or nothing when it is absent or the payload is no object.
    const json::Value* find(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view detail) const;
    std::string missing(std::string_view key) const;

    std::string command_;
    std::optional<json::Value> payload_;
};

}  // namespace zorvek::shell
