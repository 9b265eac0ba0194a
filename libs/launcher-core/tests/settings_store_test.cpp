/*
 * Tests launcher settings: the development and production defaults, validation rules and their
 * order, detection of secret-like markers, the JSON form, and a store that keeps one row per
 * setting in launcher_settings. A SettingsStore bundles defaults, an origin policy and a
 * connection. load_settings starts from the store's defaults, replaces each value that has a row,
 * then validates under the store's policy. save_settings_to_database validates first and writes
 * the seven rows inside one transaction. The store tests also read rows and timestamps through raw
 * SQL, which shows that a refused or failed save leaves the table as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_test_support.hpp"
#include "zorvek/core/settings_store.hpp"

namespace zorvek::core {
namespace {

using db_test::exec;
using db_test::query_int;
using db_test::query_texts;

// Each helper works through connection(), so a store built here and the raw SQL checks see the
// same table.
class SettingsStoreTest : public db_test::DatabaseTest {
protected:
    // The validation cases below show this policy accepts only loopback origins.
    SettingsStore development() const {
        return settings_store(default_development_settings(), development_origin_policy(), connection());
    }
    // extra_hosts goes into the production origin policy; the marker test uses it so that a
    // non-default host passes the origin rule.
    SettingsStore production(const std::vector<std::string>& extra_hosts = {}) const {
        return settings_store(default_production_settings(), production_origin_policy(extra_hosts), connection());
    }
    // Rows are rendered as key=value_json in rowid order, so a test sees both the stored JSON text
    // and the order in which the upserts first inserted them.
    std::vector<std::string> stored_rows() const {
        return query_texts(connection(), "SELECT key || '=' || value_json FROM launcher_settings ORDER BY rowid");
    }
    // Ordered by key rather than rowid so the lists compare equal before and after a save that
    // keeps the row set, and any rewritten timestamp shows up.
    std::vector<std::string> stored_times() const {
        return query_texts(connection(), "SELECT key || '@' || updated_at_utc FROM launcher_settings ORDER BY key");
    }
    // Writes a raw row with a fixed timestamp and no validation, so tests can plant values a save
    // would never produce; INSERT OR REPLACE keeps one row per key.
    void store(const std::string& key, const std::string& value_json) const {
        exec(connection(), "INSERT OR REPLACE INTO launcher_settings VALUES ('" + key + "', '" + value_json +
                               "', '2026-01-01T00:00:00Z')");
    }
};

// Every configuration error here carries the same user message, so only the diagnostic and
// operation vary.
void expect_configuration_error(const LauncherError& error, const std::string& diagnostic,
                                const std::string& operation) {
    expect_launcher_error(error, ErrorKind::Configuration, "Configuration is invalid.", diagnostic, operation);
}

// Apart from the update origin, the two modes share every default value.
TEST(SettingsDefaults, BothModesShareAllButTheUpdateOrigin) {
    const LauncherSettings development = default_development_settings();
    EXPECT_EQ(development.update_base_url, "http://127.0.0.1:7878");
    EXPECT_EQ(development.game_install_directory, "game");
    EXPECT_EQ(development.update_channel, contract::UpdateChannel::Stable);
    EXPECT_TRUE(development.close_launcher_on_play);
    EXPECT_FALSE(development.allow_offline_play);
    EXPECT_EQ(development.max_parallel_downloads, 4);
    EXPECT_EQ(development.request_timeout_seconds, 30u);

    LauncherSettings production = default_production_settings();
    EXPECT_EQ(production.update_base_url, production_update_origin());
    EXPECT_EQ(production.update_base_url, "https://" + std::string(kProductionUpdateHost));
    // Each default must pass its own mode's policy; an empty extra host list is enough for the
    // production default.
    EXPECT_TRUE(validate_settings(development, development_origin_policy()).ok());
    EXPECT_TRUE(validate_settings(production, production_origin_policy({})).ok());
    // Once the URL is copied across the two values compare equal, so the origin is the only field
    // that differs.
    production.update_base_url = development.update_base_url;
    EXPECT_EQ(production, development);
}

TEST(SettingsValidation, RulesInOrderWithTheirDiagnostics) {
    // A null diagnostic marks a case that must pass; otherwise the diagnostic is the first rule
    // the change breaks.
    struct Case {
        const char* name;
        void (*change)(LauncherSettings&);
        const char* diagnostic;  // nullptr: passes
        const char* operation;
    };
    // Cases that break two rules at once expect only the earlier rule's diagnostic, which fixes
    // the order: origin first, then folder, then download count. Padding and trailing slashes are
    // accepted, and both ranges are inclusive at each end, e.g. 1 and 16 downloads pass while 0
    // and 17 fail.
    const Case cases[] = {
        {"padded url with slashes", [](LauncherSettings& s) { s.update_base_url = " http://127.0.0.1:7878// "; },
         nullptr, nullptr},
        {"url with path", [](LauncherSettings& s) { s.update_base_url = "http://127.0.0.1:7878/game"; },
         "update_base_url must be an origin without a path, query, or fragment", "http.origin"},
        {"remote url in development", [](LauncherSettings& s) { s.update_base_url = "https://example.com"; },
         "development mode allows only loopback update origins", "http.origin"},
        {"origin error comes first",
         [](LauncherSettings& s) {
             s.update_base_url = "ftp://127.0.0.1";
             s.max_parallel_downloads = 0;
         },
         "update_base_url must use http or https", "http.origin"},
        {"padded folder", [](LauncherSettings& s) { s.game_install_directory = " game "; }, nullptr, nullptr},
        {"blank folder", [](LauncherSettings& s) { s.game_install_directory = "   "; },
         "game_install_directory is invalid", "settings.validate"},
        {"folder of unicode blanks", [](LauncherSettings& s) { s.game_install_directory = "\xC2\xA0\xE3\x80\x80"; },
         "game_install_directory is invalid", "settings.validate"},
        {"folder with marker in capitals", [](LauncherSettings& s) { s.game_install_directory = "My Tokens"; },
         "game_install_directory is invalid", "settings.validate"},
        {"folder with private key", [](LauncherSettings& s) { s.game_install_directory = "private key files"; },
         "game_install_directory is invalid", "settings.validate"},
        {"folder check before downloads",
         [](LauncherSettings& s) {
             s.game_install_directory = "";
             s.max_parallel_downloads = 0;
         },
         "game_install_directory is invalid", "settings.validate"},
        {"1 download", [](LauncherSettings& s) { s.max_parallel_downloads = 1; }, nullptr, nullptr},
        {"16 downloads", [](LauncherSettings& s) { s.max_parallel_downloads = 16; }, nullptr, nullptr},
        {"0 downloads", [](LauncherSettings& s) { s.max_parallel_downloads = 0; },
         "max_parallel_downloads must be between 1 and 16", "settings.validate"},
        {"17 downloads", [](LauncherSettings& s) { s.max_parallel_downloads = 17; },
         "max_parallel_downloads must be between 1 and 16", "settings.validate"},
        {"1 second", [](LauncherSettings& s) { s.request_timeout_seconds = 1; }, nullptr, nullptr},
        {"300 seconds", [](LauncherSettings& s) { s.request_timeout_seconds = 300; }, nullptr, nullptr},
        {"0 seconds", [](LauncherSettings& s) { s.request_timeout_seconds = 0; },
         "request_timeout_seconds must be between 1 and 300", "settings.validate"},
        {"301 seconds", [](LauncherSettings& s) { s.request_timeout_seconds = 301; },
         "request_timeout_seconds must be between 1 and 300", "settings.validate"},
    };
    // Each case starts from fresh defaults, so only its own change can make it fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherSettings settings = default_development_settings();
        c.change(settings);
        auto result = validate_settings(settings, development_origin_policy());
        if (c.diagnostic == nullptr) {
            // On an unexpected failure the diagnostic is printed to show which rule fired.
            EXPECT_TRUE(result.ok()) << result.error().diagnostic_message;
        } else {
            // ASSERT ends the test instead of reading error() from a successful result.
            ASSERT_FALSE(result.ok());
            expect_configuration_error(result.error(), c.diagnostic, c.operation);
        }
    }
}

TEST(SettingsValidation, SecretLikeMarkers) {
    // Matching ignores case, finds markers inside longer words (xTOKENx, tokens), and matches
    // private key joined by a space or an underscore.
    for (const char* text : {"password", "xTOKENx", "Secret", "my private key", "PRIVATE_KEY", "tokens"}) {
        EXPECT_TRUE(contains_secret_like_marker(text)) << text;
    }
    // A hyphen does not join private key, and marker words broken by a space do not match.
    for (const char* text : {"", "game", "private-key", "pass word", "sec ret", "tok\xC3\xA9n",
                             // A to Z only: the Kelvin sign does not fold to k
                             "to\xE2\x84\xAA" "en"}) {
        EXPECT_FALSE(contains_secret_like_marker(text)) << text;
    }
}

TEST(SettingsJson, PrettyFormHoldsTheSevenKeysInOrder) {
    std::string out;
    json::Writer writer(out, json::Layout::Pretty);
    // The pretty layout indents by two spaces and emits the fields in this fixed order, which is
    // also the order the array reader takes them in.
    serialize_launcher_settings(default_development_settings(), writer);
    EXPECT_EQ(out,
              "{\n"
              "  \"update_base_url\": \"http://127.0.0.1:7878\",\n"
              "  \"game_install_directory\": \"game\",\n"
              "  \"update_channel\": \"stable\",\n"
              "  \"close_launcher_on_play\": true,\n"
              "  \"allow_offline_play\": false,\n"
              "  \"max_parallel_downloads\": 4,\n"
              "  \"request_timeout_seconds\": 30\n"
              "}");
}

TEST(SettingsJson, SettingsObjectIsReadBackFromItsJsonForm) {
    LauncherSettings settings = default_production_settings();
    settings.update_channel = contract::UpdateChannel::Beta;
    // 255 and the largest u64 fall outside the validation ranges, but serialization and reading do
    // not validate, so the round trip must still be exact.
    settings.max_parallel_downloads = 255;
    settings.request_timeout_seconds = 18446744073709551615ull;
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    serialize_launcher_settings(settings, writer);
    auto read = json::read_document(text, read_launcher_settings);
    ASSERT_TRUE(read.ok()) << json::format_error(read.error());
    EXPECT_EQ(read.value(), settings);

    struct Case {
        std::string text;
        std::string error;
    };
    const std::string six_keys =
        R"("update_base_url": "x", "game_install_directory": "g", "update_channel": "stable",
           "close_launcher_on_play": true, "allow_offline_play": false, "max_parallel_downloads": 4)";
    // The plain reader requires exactly one object: a missing field, a repeated field, a float
    // where an integer is expected, and an array are each refused.
    const Case refused[] = {
        {"{" + six_keys + "}", "missing field `request_timeout_seconds` at line 2 column 100"},
        {"{" + six_keys + R"(, "max_parallel_downloads": 5, "request_timeout_seconds": 1})",
         "duplicate field `max_parallel_downloads` at line 2 column 126"},
        {"{" + six_keys + R"(, "request_timeout_seconds": 1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 2 column 131"},
        {R"(["x", "g", "stable", true, false, 4, 30])", "invalid type: sequence, expected struct LauncherSettings"},
    };
    for (const Case& c : refused) {
        auto failed = json::read_document(c.text, read_launcher_settings);
        ASSERT_FALSE(failed.ok()) << c.text;
        // rfind(prefix, 0) == 0 is a starts-with test, so detail after the expected text does not
        // fail the case.
        EXPECT_EQ(json::format_error(failed.error()).rfind(c.error, 0), 0u) << json::format_error(failed.error());
    }
    // Keys of no setting are ignored.
    auto extra = json::read_document("{" + six_keys + R"(, "request_timeout_seconds": 7, "theme": {"a": [1]}})",
                                     read_launcher_settings);
    // The nested object and array under the unknown key are skipped whole, and the timeout key
    // before it is still read.
    ASSERT_TRUE(extra.ok());
    EXPECT_EQ(extra->request_timeout_seconds, 7u);

    // The object-or-array reader also takes the seven values in field order, and only seven.
    auto positional =
        json::read_document(R"(["x", "g", {"beta": null}, true, false, 4, 30])", read_launcher_settings_object_or_array);
    ASSERT_TRUE(positional.ok()) << json::format_error(positional.error());
    // The channel may also be written as a single-key object with a null payload, the same form
    // the stored-value test plants.
    EXPECT_EQ(positional->update_channel, contract::UpdateChannel::Beta);
    EXPECT_EQ(positional->request_timeout_seconds, 30u);
    // Six elements are refused with a length error; no default fills the missing seventh.
    auto short_array = json::read_document(R"(["x", "g", "stable", true, false, 4])", read_launcher_settings_object_or_array);
    ASSERT_FALSE(short_array.ok());
    EXPECT_EQ(short_array.error().message, "invalid length 6, expected struct LauncherSettings with 7 elements");
}

// Loading an empty table writes nothing; each mode's defaults come straight from its store.
TEST_F(SettingsStoreTest, EmptyTableLoadsTheDefaultsOfEachMode) {
    auto development_settings = load_settings(development());
    ASSERT_TRUE(development_settings.ok()) << development_settings.error().diagnostic_message;
    EXPECT_EQ(development_settings.value(), default_development_settings());
    auto production_settings = load_settings(production());
    ASSERT_TRUE(production_settings.ok()) << production_settings.error().diagnostic_message;
    EXPECT_EQ(production_settings.value(), default_production_settings());
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM launcher_settings"), 0);
}

TEST_F(SettingsStoreTest, SaveWritesTheStoredFormsAndLoadReadsThemBack) {
    // A save writes one row per field, in field order, each value_json holding only the compact
    // JSON of that field.
    ASSERT_TRUE(save_settings_to_database(development(), default_development_settings()).ok());
    EXPECT_EQ(stored_rows(), (std::vector<std::string>{
                                 "update_base_url=\"http://127.0.0.1:7878\"",
                                 "game_install_directory=\"game\"",
                                 "update_channel=\"stable\"",
                                 "close_launcher_on_play=true",
                                 "allow_offline_play=false",
                                 "max_parallel_downloads=4",
                                 "request_timeout_seconds=30",
                             }));
    // Each row gets a save-time stamp that must parse as a UTC timestamp.
    for (const std::string& time : query_texts(connection(), "SELECT updated_at_utc FROM launcher_settings")) {
        EXPECT_TRUE(contract::UtcTimestamp::from_str(time).ok()) << time;
    }

    // Values are stored exactly as given: the URL keeps its trailing slash and the folder keeps
    // its surrounding spaces, both of which validation accepts.
    LauncherSettings changed;
    changed.update_base_url = "http://127.0.0.1:7878/";
    // The expected row below shows quotes, backslash, newline, tab and a control byte escaped in
    // the stored JSON, while the non-ASCII bytes are stored raw.
    changed.game_install_directory = " Jogos/\"Zorvek\"\\\n\t\x01 \xC3\xA9 ";
    changed.update_channel = contract::UpdateChannel::Development;
    changed.close_launcher_on_play = false;
    changed.allow_offline_play = true;
    changed.max_parallel_downloads = 16;
    changed.request_timeout_seconds = 300;
    ASSERT_TRUE(save_settings_to_database(development(), changed).ok());
    // The second save replaces the existing rows instead of adding new ones, so there are still
    // seven.
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM launcher_settings"), 7);
    EXPECT_EQ(query_texts(connection(), "SELECT value_json FROM launcher_settings WHERE key IN "
                                        "('update_base_url', 'game_install_directory') ORDER BY rowid"),
              (std::vector<std::string>{"\"http://127.0.0.1:7878/\"",
                                        "\" Jogos/\\\"Zorvek\\\"\\\\\\n\\t\\u0001 \xC3\xA9 \""}));
    // Reading back the escaped texts must give the original field values.
    auto loaded = load_settings(development());
    ASSERT_TRUE(loaded.ok()) << loaded.error().diagnostic_message;
    EXPECT_EQ(loaded.value(), changed);
}

TEST_F(SettingsStoreTest, StoredValuesReplaceDefaultsOneByOne) {
    // Stored text is parsed as JSON, so whitespace around a value is allowed. A row whose key
    // names no setting is ignored, even when its value is not valid JSON.
    store("max_parallel_downloads", " 8\n");
    store("update_channel", "{\"beta\": null}");
    store("some_other_key", "not json at all");
    auto loaded = load_settings(development());
    ASSERT_TRUE(loaded.ok()) << loaded.error().diagnostic_message;
    LauncherSettings expected = default_development_settings();
    expected.max_parallel_downloads = 8;
    expected.update_channel = contract::UpdateChannel::Beta;
    // Fields with no row keep their default values.
    EXPECT_EQ(loaded.value(), expected);
}

TEST_F(SettingsStoreTest, StoredValueOfTheWrongTypeFailsTheLoad) {
    struct Case {
        const char* key;
        const char* value_json;
        const char* source_start;
    };
    // Channel names are case-sensitive, and the download count must fit in u8, so 300 and -1 both
    // fail. The empty value has an empty expected prefix, so for it only the error kind and the
    // position text are checked.
    const Case cases[] = {
        {"update_channel", "\"nightly\"", "unknown variant `nightly`, expected one of `stable`, `beta`, `development`"},
        {"update_channel", "\"Stable\"", "unknown variant `Stable`"},
        {"max_parallel_downloads", "300", "invalid value: integer `300`, expected u8"},
        {"max_parallel_downloads", "-1", "invalid value: integer `-1`, expected u8"},
        {"request_timeout_seconds", "30.0", "invalid type: floating point `30.0`, expected u64"},
        {"request_timeout_seconds", "-1", "invalid value: integer `-1`, expected u64"},
        {"close_launcher_on_play", "1", "invalid type: integer `1`, expected a boolean"},
        {"update_base_url", "5", "invalid type: integer `5`, expected a string"},
        {"game_install_directory", "\"game\" \"more\"", "trailing characters"},
        {"allow_offline_play", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value_json);
        // Clearing the table first means only this case's row can make the load fail.
        exec(connection(), "DELETE FROM launcher_settings");
        store(c.key, c.value_json);
        auto loaded = load_settings(development());
        ASSERT_FALSE(loaded.ok());
        db_test::expect_database_error(loaded.error(), "stored launcher setting is invalid", "settings.load");
        ASSERT_TRUE(loaded.error().source_message.has_value());
        // The source message starts with the parser's own text, and the check below requires it to
        // name a position.
        EXPECT_EQ(loaded.error().source_message->rfind(c.source_start, 0), 0u) << *loaded.error().source_message;
        EXPECT_NE(loaded.error().source_message->find(" at line "), std::string::npos);
    }
}

// A stored 0 parses fine, but the loaded settings are validated like a save, so it fails as a
// configuration error, not a database error.
TEST_F(SettingsStoreTest, LoadedValuesAreValidatedInTheStoreMode) {
    store("max_parallel_downloads", "0");
    auto loaded = load_settings(development());
    ASSERT_FALSE(loaded.ok());
    expect_configuration_error(loaded.error(), "max_parallel_downloads must be between 1 and 16", "settings.validate");

    exec(connection(), "DELETE FROM launcher_settings");
    ASSERT_TRUE(save_settings_to_database(development(), default_development_settings()).ok());
    // Rows saved by the development store hold a loopback origin, which the production store
    // refuses when it loads them.
    loaded = load_settings(production());
    ASSERT_FALSE(loaded.ok());
    expect_configuration_error(loaded.error(), "production mode does not allow localhost update origins",
                               "http.origin");
}

TEST_F(SettingsStoreTest, MissingTableIsAReadOrWriteFailure) {
    // Without the table both reading and writing become database errors that carry SQLite's
    // message.
    exec(connection(), "DROP TABLE launcher_settings");
    auto loaded = load_settings(development());
    ASSERT_FALSE(loaded.ok());
    db_test::expect_database_error(loaded.error(), "failed to read launcher setting", "settings.load");
    EXPECT_EQ(loaded.error().source_message, "no such table: launcher_settings");

    auto saved = save_settings_to_database(development(), default_development_settings());
    ASSERT_FALSE(saved.ok());
    db_test::expect_database_error(saved.error(), "failed to write launcher setting", "settings.save");
    // The failed write must not leave the save's transaction open on the shared connection.
    EXPECT_FALSE(in_transaction(connection()));
}

TEST_F(SettingsStoreTest, RefusedSaveWritesNothing) {
    ASSERT_TRUE(save_settings_to_database(development(), default_development_settings()).ok());
    // Every stamp is set to one old value, so a rewrite of any row, even one with the same value,
    // would show in stored_times.
    exec(connection(), "UPDATE launcher_settings SET updated_at_utc = '2000-01-01T00:00:00Z'");
    const auto rows_before = stored_rows();
    const auto times_before = stored_times();

    LauncherSettings invalid = default_development_settings();
    // This change alters a stored row too, so a partial write would also show in stored_rows.
    invalid.allow_offline_play = true;
    invalid.request_timeout_seconds = 301;
    auto saved = save_settings_to_database(development(), invalid);
    ASSERT_FALSE(saved.ok());
    expect_configuration_error(saved.error(), "request_timeout_seconds must be between 1 and 300",
                               "settings.validate");
    EXPECT_EQ(stored_rows(), rows_before);
    EXPECT_EQ(stored_times(), times_before);
}

TEST_F(SettingsStoreTest, ValueWithAMarkerIsRefusedAndItsDiagnosticRedacted) {
    // A trusted production host whose name holds a marker passes the origin rule, but its stored JSON
    // text must not be written.
    const auto store_view = production({"token-cdn.example.com"});
    LauncherSettings settings = default_production_settings();
    settings.update_base_url = "https://token-cdn.example.com";
    // The extra host makes this origin valid in production, so only the marker check can refuse
    // the save.
    ASSERT_TRUE(validate_settings(settings, store_view.origin_policy).ok());
    auto saved = save_settings_to_database(store_view, settings);
    ASSERT_FALSE(saved.ok());
    // The diagnostic does not echo the value, and no source message is attached.
    expect_configuration_error(saved.error(), "launcher setting value contains a [REDACTED] marker", "settings.save");
    EXPECT_FALSE(saved.error().source_message.has_value());
    // The table is still empty after the refusal.
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM launcher_settings"), 0);
}

TEST_F(SettingsStoreTest, FailedUpsertPartWayLeavesEveryRowAsItWas) {
    // The last of the seven upserts fails; the six before it must not stay written.
    exec(connection(),
         "CREATE TRIGGER refuse_timeout_insert BEFORE INSERT ON launcher_settings "
         "WHEN NEW.key = 'request_timeout_seconds' BEGIN SELECT RAISE(ABORT, 'injected settings failure'); END;"
         "CREATE TRIGGER refuse_timeout_update BEFORE UPDATE ON launcher_settings "
         "WHEN NEW.key = 'request_timeout_seconds' BEGIN SELECT RAISE(ABORT, 'injected settings failure'); END;");
    // Two triggers are needed because the timeout row may be inserted or updated; the RAISE text
    // becomes the error's source message.
    auto saved = save_settings_to_database(development(), default_development_settings());
    ASSERT_FALSE(saved.ok());
    db_test::expect_database_error(saved.error(), "failed to write launcher setting", "settings.save");
    EXPECT_EQ(saved.error().source_message, "injected settings failure");
    // No rows left means the six upserts that ran first were undone along with the failing one.
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM launcher_settings"), 0);
    EXPECT_FALSE(in_transaction(connection()));

    // The same with earlier rows present: they keep their old values and times.
    store("update_base_url", "\"http://localhost:1\"");
    store("max_parallel_downloads", "2");
    const auto rows_before = stored_rows();
    const auto times_before = stored_times();
    LauncherSettings changed = default_development_settings();
    // The changed value already has a row, so this also shows that an update of an existing row is
    // undone.
    changed.max_parallel_downloads = 9;
    saved = save_settings_to_database(development(), changed);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(stored_rows(), rows_before);
    EXPECT_EQ(stored_times(), times_before);
    EXPECT_FALSE(in_transaction(connection()));

    // With the triggers gone the same save succeeds, so the earlier failures came only from them.
    exec(connection(), "DROP TRIGGER refuse_timeout_insert; DROP TRIGGER refuse_timeout_update");
    ASSERT_TRUE(save_settings_to_database(development(), changed).ok());
    EXPECT_EQ(load_settings(development()).value(), changed);
}

TEST_F(SettingsStoreTest, FailedCommitLeavesEveryRowAsItWas) {
    ASSERT_TRUE(save_settings_to_database(development(), default_development_settings()).ok());
    const auto rows_before = stored_rows();
    // A second raw connection on the same file holds an open read transaction, so the store's
    // upserts run but its commit fails with database is locked.
    auto reader = db_test::raw_connection(database_path());
    exec(reader.get(), "BEGIN; SELECT COUNT(*) FROM launcher_settings;");
    LauncherSettings changed = default_development_settings();
    changed.allow_offline_play = true;
    auto saved = save_settings_to_database(development(), changed);
    ASSERT_FALSE(saved.ok());
    db_test::expect_database_error(saved.error(), "failed to commit launcher settings", "settings.save");
    EXPECT_EQ(saved.error().source_message, "database is locked");
    EXPECT_FALSE(in_transaction(connection()));
    // The reader's transaction ends before the rows are checked.
    exec(reader.get(), "COMMIT");
    EXPECT_EQ(stored_rows(), rows_before);
}

}  // namespace
}  // namespace zorvek::core
