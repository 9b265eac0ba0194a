#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zorvek/contract/release_enums.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/sqlite_handle.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::core {

// The seven user settings, in the order of their JSON form, of loading and of saving.
struct LauncherSettings {
    // Held exactly as entered: surrounding white space and trailing "/" are kept.
    std::string update_base_url;
    std::string game_install_directory;
    contract::UpdateChannel update_channel = contract::UpdateChannel::Stable;
    bool close_launcher_on_play = true;
    bool allow_offline_play = false;
    std::uint8_t max_parallel_downloads = 4;
    std::uint64_t request_timeout_seconds = 30;

    friend bool operator==(const LauncherSettings&, const LauncherSettings&) = default;
};

// What settings are loaded and saved over: the defaults of keys without a row, the policy that judges
// `update_base_url`, and the open connection, which it borrows.
struct SettingsStore {
    LauncherSettings defaults;
    UpdateOriginPolicy origin_policy;
    sqlite3* database = nullptr;
};

// The view for one call, with copies of the defaults and the policy.
SettingsStore settings_store(const LauncherSettings& defaults, const UpdateOriginPolicy& origin_policy,
                             sqlite3* database);

// update_base_url "http://127.0.0.1:7878", game folder "game", stable, close on play, no offline play,
// 4 parallel downloads, 30 s timeout.
LauncherSettings default_development_settings();
// The development defaults with the production update origin.
LauncherSettings default_production_settings();

// The update origin under `policy` (its error unchanged), then a game folder that is not blank and holds
// no secret-like marker, 1 to 16 parallel downloads and a timeout of 1 to 300 s. CONFIGURATION errors.
CoreResult<void> validate_settings(const LauncherSettings& settings, const UpdateOriginPolicy& policy);

// The defaults with every stored row read over them, then validated. A stored value of the wrong type
// fails the load; nothing falls back to a default.
CoreResult<LauncherSettings> load_settings(const SettingsStore& store);

// Validates, then writes the seven rows in one transaction: after any failure no row has changed.
CoreResult<void> save_settings_to_database(const SettingsStore& store, const LauncherSettings& settings);

// True when the text, with A to Z lower-cased, contains "password", "token", "secret", "private key" or
// "private_key".
bool contains_secret_like_marker(std::string_view text);

// A settings object as the JSON form writes it: all seven keys required, each read as its stored value
// is; a key given twice is refused and other keys are ignored.
json::Result<LauncherSettings> read_launcher_settings(json::Source& source);
// The same object, or an array of the seven values in field order (a shorter or longer array fails
// with "invalid length {n}, expected struct LauncherSettings with 7 elements").
json::Result<LauncherSettings> read_launcher_settings_object_or_array(json::Source& source);

// The JSON object of the seven settings, in field order.
void serialize_launcher_settings(const LauncherSettings& settings, json::Writer& writer);

}  // namespace zorvek::core
