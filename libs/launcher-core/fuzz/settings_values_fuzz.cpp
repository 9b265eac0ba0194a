// libFuzzer target for stored settings values: the first byte picks one of the seven settings and the rest
// is stored as its JSON text in a real (in-memory) database; loading the settings in both modes must then
// either fail with a launcher error or give settings that pass validation and round-trip through the
// settings document. The whole input is also read as a settings document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zorvek/core/database.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

using namespace zorvek;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr const char* kKeys[] = {
    "update_base_url",        "game_install_directory", "update_channel",          "close_launcher_on_play",
    "allow_offline_play",     "max_parallel_downloads", "request_timeout_seconds",
};

sqlite3* database() {
    static core::SqliteConnection connection = [] {
        sqlite3* handle = nullptr;
        require(sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK);
        core::SqliteConnection opened(handle);
        require(core::migrate_database(opened.get()).ok());
        return opened;
    }();
    return connection.get();
}

void require_document_round_trip(const core::LauncherSettings& settings) {
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    core::serialize_launcher_settings(settings, writer);
    const auto again = json::read_document(text, core::read_launcher_settings);
    require(again.ok());
    require(again.value() == settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view key = kKeys[data[0] % std::size(kKeys)];
    const std::string_view value(reinterpret_cast<const char*>(data) + 1, size - 1);
    sqlite3* db = database();
    require(core::execute_statement(db, "DELETE FROM launcher_settings", {}).ok());
    require(core::execute_statement(db, "INSERT INTO launcher_settings(key, value_json, updated_at_utc) VALUES (?1, ?2, ?3)",
                                    {key, value, std::string_view("2026-01-01T00:00:00Z")})
                .ok());
    const core::SettingsStore stores[] = {
        core::settings_store(core::default_development_settings(), core::development_origin_policy(), db),
        core::settings_store(core::default_production_settings(), core::production_origin_policy({}), db),
    };
    for (const auto& store : stores) {
        const auto settings = core::load_settings(store);
        if (!settings.ok()) {
            require(!settings.error().diagnostic_message.empty());
            continue;
        }
        require(core::validate_settings(settings.value(), store.origin_policy).ok());
        require_document_round_trip(settings.value());
    }

    const auto document = json::read_document(std::string_view(reinterpret_cast<const char*>(data), size),
                                              core::read_launcher_settings);
    if (document.ok()) {
        require_document_round_trip(document.value());
        (void)core::validate_settings(document.value(), core::development_origin_policy());
    }
    return 0;
}
