/*
 * Loads, validates, saves and serializes LauncherSettings, keeping each key as its own row of
 * launcher_settings with a compact JSON value. The table kFields drives every direction. Loading
 * starts from the store's defaults, overrides only the keys that have rows, and then validates the
 * merged result. Saving validates first and writes every row in one transaction. The JSON record
 * reader requires every key. A value whose serialized text holds a secret-like word is refused on
 * save.
 */
#include "zorvek/core/settings_store.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "zorvek/common/text.hpp"
#include "zorvek/contract/json_values.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/database.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"

namespace zorvek::core {

namespace {

constexpr std::string_view kConfigurationUserMessage = "Configuration is invalid.";

// ?1 is bound to the setting's key.
constexpr std::string_view kSelectSetting = "SELECT value_json FROM launcher_settings WHERE key = ?1";

constexpr TransactionErrors kSaveTransactionErrors{
    "failed to begin launcher settings transaction",
    "failed to commit launcher settings",
    "settings.save",
};

// One row per key: a new key is inserted, and an existing one has its value and timestamp
// overwritten.
constexpr std::string_view kUpsertSetting =
    "INSERT INTO launcher_settings(key, value_json, updated_at_utc) "
    "VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET "
    "value_json = excluded.value_json, "
    "updated_at_utc = excluded.updated_at_utc";

// One setting: its key, how its JSON value is read into the record and how it is written. Loading,
// saving, reading a settings object and the JSON form all walk this one table, so the order of the
// fields and the reader of each value type live here only.
struct SettingField {
    std::string_view key;
    // Plain function pointers; the captureless lambdas in kFields convert to them.
    json::Result<void> (*read)(json::Source& source, LauncherSettings& settings);
    void (*write)(const LauncherSettings& settings, json::Writer& writer);
};

template <class T, class Read>
json::Result<void> read_into(json::Source& source, T& target, Read read) {
    auto value = read(source);
    if (!value.ok()) {
        return std::move(value).failure();
    }
    target = std::move(value).value();
    return {};
}

// The order of this array is the order in which rows are saved and loaded and keys are serialized.
const std::array<SettingField, 7> kFields{{
    {"update_base_url",
     [](json::Source& source, LauncherSettings& s) { return read_into(source, s.update_base_url, json::read_string); },
     [](const LauncherSettings& s, json::Writer& w) { w.string(s.update_base_url); }},
    {"game_install_directory",
     [](json::Source& source, LauncherSettings& s) {
         return read_into(source, s.game_install_directory, json::read_string);
     },
     [](const LauncherSettings& s, json::Writer& w) { w.string(s.game_install_directory); }},
    {"update_channel",
     [](json::Source& source, LauncherSettings& s) {
         return read_into(source, s.update_channel, contract::read_json_update_channel);
     },
     [](const LauncherSettings& s, json::Writer& w) { w.string(contract::to_text(s.update_channel)); }},
    {"close_launcher_on_play",
     [](json::Source& source, LauncherSettings& s) {
         return read_into(source, s.close_launcher_on_play, json::read_bool);
     },
     [](const LauncherSettings& s, json::Writer& w) { w.boolean(s.close_launcher_on_play); }},
    {"allow_offline_play",
     [](json::Source& source, LauncherSettings& s) { return read_into(source, s.allow_offline_play, json::read_bool); },
     [](const LauncherSettings& s, json::Writer& w) { w.boolean(s.allow_offline_play); }},
    {"max_parallel_downloads",
     [](json::Source& source, LauncherSettings& s) {
         // The 1–16 range is enforced by validate_settings, not by this reader.
         return read_into(source, s.max_parallel_downloads, json::read_u8);
     },
     [](const LauncherSettings& s, json::Writer& w) { w.u64(s.max_parallel_downloads); }},
    {"request_timeout_seconds",
     [](json::Source& source, LauncherSettings& s) {
         return read_into(source, s.request_timeout_seconds, json::read_u64);
     },
     [](const LauncherSettings& s, json::Writer& w) { w.u64(s.request_timeout_seconds); }},
}};

LauncherError configuration_error(std::string_view diagnostic, std::string_view operation) {
    // The user always sees the same fixed message; the specifics go only into the diagnostic.
    return new_launcher_error(ErrorKind::Configuration, kConfigurationUserMessage, diagnostic, false, operation);
}

// Reads the stored JSON text of a setting into `value_json`: true when the key has a row, false when not.
SqliteResult<bool> read_setting_row(sqlite3* database, std::string_view key, std::string& value_json) {
    // When there is no row, false is returned and value_json is left untouched.
    auto row = query_first_row(database, kSelectSetting, {key});
    if (!row.ok()) {
        return std::move(row).failure();
    }
    if (!row.value()) {
        return false;
    }
    // Column 0 must hold valid UTF-8 TEXT, or the read fails.
    ZORVEK_TRY(row.value()->read_column(0, value_json));
    return true;
}

// Writes every row inside the transaction that the caller opened; the first failure ends it.
CoreResult<void> write_settings_rows(sqlite3* database, const LauncherSettings& settings) {
    for (const SettingField& field : kFields) {
        std::string value_json;
        // Each value is serialized on its own, exactly as it will be stored. Example: an
        // update_base_url containing "?token=1" serializes to text that holds "token", so the
        // whole save is refused.
        json::Writer writer(value_json, json::Layout::Compact);
        field.write(settings, writer);
        if (contains_secret_like_marker(value_json)) {
            return fail(configuration_error("launcher setting value contains a secret-like marker", "settings.save"));
        }
        // The timestamp is taken per row, so rows in one save can differ slightly.
        const std::string updated_at_utc = contract::now_utc_rfc3339();
        ZORVEK_TRY(execute_table_statement(database, kUpsertSetting, {field.key, value_json, updated_at_utc},
                                           "failed to write launcher setting", "settings.save"));
    }
    return {};
}

}  // namespace

SettingsStore settings_store(const LauncherSettings& defaults, const UpdateOriginPolicy& origin_policy,
                             sqlite3* database) {
    // Nothing is validated here; the database pointer is kept as given.
    return SettingsStore{defaults, origin_policy, database};
}

LauncherSettings default_development_settings() {
    LauncherSettings settings;
    settings.update_base_url = "http://127.0.0.1:7878";
    settings.game_install_directory = "game";
    settings.update_channel = contract::UpdateChannel::Stable;
    settings.close_launcher_on_play = true;
    settings.allow_offline_play = false;
    settings.max_parallel_downloads = 4;
    settings.request_timeout_seconds = 30;
    return settings;
}

LauncherSettings default_production_settings() {
    LauncherSettings settings = default_development_settings();
    // Production differs from development only in the update origin.
    settings.update_base_url = production_update_origin();
    return settings;
}

bool contains_secret_like_marker(std::string_view text) {
    static constexpr std::array<std::string_view, 5> kMarkers{
        "password", "token", "secret", "private key", "private_key",
    };
    // The match is case-insensitive and by substring, so "MySecretGame" or "tokenizer" also count
    // as secret-like.
    const std::string lowered = ascii_lowercase(text);
    for (const std::string_view marker : kMarkers) {
        if (lowered.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Checks run in order and the first failure is returned: the update origin against the policy, an
// install directory that is not blank after trimming and holds no marker, downloads in 1–16 and
// timeout in 1–300. Example: 0 or 17 downloads fail, and 16 passes.
CoreResult<void> validate_settings(const LauncherSettings& settings, const UpdateOriginPolicy& policy) {
    if (auto origin = parse_update_origin(settings.update_base_url, policy); !origin.ok()) {
        return std::move(origin).failure();
    }
    if (trim_unicode_white_space(settings.game_install_directory).empty() ||
        contains_secret_like_marker(settings.game_install_directory)) {
        return fail(configuration_error("game_install_directory is invalid", "settings.validate"));
    }
    if (settings.max_parallel_downloads < 1 || settings.max_parallel_downloads > 16) {
        return fail(configuration_error("max_parallel_downloads must be between 1 and 16", "settings.validate"));
    }
    if (settings.request_timeout_seconds < 1 || settings.request_timeout_seconds > 300) {
        return fail(configuration_error("request_timeout_seconds must be between 1 and 300", "settings.validate"));
    }
    return {};
}

CoreResult<LauncherSettings> load_settings(const SettingsStore& store) {
    // A key with no row keeps its default; rows for keys not in kFields are never read.
    LauncherSettings settings = store.defaults;
    for (const SettingField& field : kFields) {
        std::string value_json;
        auto found = read_setting_row(store.database, field.key, value_json);
        if (!found.ok()) {
            return fail(database_error("failed to read launcher setting", "settings.load", found.error()));
        }
        if (!found.value()) {
            continue;
        }
        // One whole JSON value of the field's type; white space around it, and nothing else, may follow.
        auto read = json::read_document(value_json,
                                        [&](json::Source& source) { return field.read(source, settings); });
        if (!read.ok()) {
            return fail(with_source_message(database_error("stored launcher setting is invalid", "settings.load"),
                                            json::format_error(read.error())));
        }
    }
    // Validation runs on the merged result, so a stored value that breaks the current origin
    // policy makes the whole load fail.
    ZORVEK_TRY(validate_settings(settings, store.origin_policy));
    return settings;
}

CoreResult<void> save_settings_to_database(const SettingsStore& store, const LauncherSettings& settings) {
    // Invalid settings fail before any transaction is opened.
    ZORVEK_TRY(validate_settings(settings, store.origin_policy));

    // All seven rows change together or not at all: a failure part-way must not leave a mix of old and
    // new settings behind while the caller is told the save failed.
    return run_in_transaction(store.database, kSaveTransactionErrors,
                              [&] { return write_settings_rows(store.database, settings); });
}

namespace {

// Every field is required. Each reader writes into the local settings, which is returned only if
// the whole record reads.
json::Result<LauncherSettings> read_settings_record(json::Source& source, bool allow_array) {
    LauncherSettings settings;
    std::vector<json::Field> fields;
    fields.reserve(kFields.size());
    for (const SettingField& field : kFields) {
        fields.push_back(json::Field{field.key, json::Presence::Required,
                                     [&settings, read = field.read](json::Source& member) {
                                         return read(member, settings);
                                     }});
    }
    json::RecordOptions options;
    // Passed through to read_record unchanged; the two public readers differ only in this flag.
    options.allow_array = allow_array;
    ZORVEK_TRY(json::read_record(source, "LauncherSettings", fields, options));
    return settings;
}

}  // namespace

json::Result<LauncherSettings> read_launcher_settings(json::Source& source) {
    return read_settings_record(source, false);
}

json::Result<LauncherSettings> read_launcher_settings_object_or_array(json::Source& source) {
    return read_settings_record(source, true);
}

// Keys come out in kFields order, each value in the same form as its stored row.
void serialize_launcher_settings(const LauncherSettings& settings, json::Writer& writer) {
    writer.begin_object();
    for (const SettingField& field : kFields) {
        writer.key(field.key);
        field.write(settings, writer);
    }
    writer.end_object();
}

}  // namespace zorvek::core
