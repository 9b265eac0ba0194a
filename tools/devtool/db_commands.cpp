// Subcommands over the local database and the settings store, on the runtime layout under a root folder.
#include <optional>
#include <ostream>

#include "command_table.hpp"
#include "input_file.hpp"
#include "zorvek/core/database.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/settings_store.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::devtool {

namespace {

// Unlike the backend commands, this prints plain text, "code: message", and adds the source
// message in parentheses only when one is present. It exits with 1.
int print_refusal(std::ostream& out, const core::LauncherError& error) {
    out << core::error_kind_code(error.kind) << ": " << error.diagnostic_message;
    if (error.source_message) {
        out << " (" << *error.source_message << ')';
    }
    out << '\n';
    return kExitRefused;
}

// The layout under ROOT with its folders created and its database opened (recovered when damaged).
struct OpenedRuntime {
    // The database holds the connection that the settings stores receive through get(), so the
    // record has to outlive any store built from it.
    core::RuntimePaths paths;
    core::OpenedDatabase database;
};

// Three steps run in order: resolve the layout from ROOT, create its folders, then open the
// database. Creating the folders first means the database's folder exists when the database is
// opened. Each failure prints one line and returns nullopt, which callers turn into exit 1.
std::optional<OpenedRuntime> open_runtime(const std::string& root, std::ostream& out) {
    auto paths = core::runtime_paths_from_root(root);
    if (!paths.ok()) {
        out << core::format_runtime_path_error(paths.error()) << '\n';
        return std::nullopt;
    }
    if (auto created = core::create_runtime_directories(paths.value()); !created.ok()) {
        out << core::format_runtime_path_error(created.error()) << '\n';
        return std::nullopt;
    }
    auto database = core::open_database_with_recovery(paths->database_path);
    if (!database.ok()) {
        // The exit status from print_refusal is dropped here, because the caller chooses the exit
        // code.
        print_refusal(out, database.error());
        return std::nullopt;
    }
    return OpenedRuntime{std::move(paths).value(), std::move(database).value()};
}

// ROOT and an optional --production; false on any other argument list.
bool parse_root_and_mode(Arguments args, std::size_t positional, Arguments& values, bool& production) {
    // The values list must be empty on entry, because its final size is compared with the
    // positional count.
    production = false;
    for (auto& arg : args) {
        if (arg == "--production") {
            // A second --production makes the whole argument list invalid.
            if (production) {
                return false;
            }
            production = true;
        } else {
            values.push_back(std::move(arg));
        }
    }
    // The flag may sit anywhere. For example, "ROOT --production FILE" with two positionals gives
    // values [ROOT, FILE] and sets production to true.
    return values.size() == positional;
}

// Production uses the production defaults and an origin policy taken from the environment.
// Development uses the development defaults and the fixed development policy. Both receive the
// runtime's connection pointer.
core::SettingsStore store_for_mode(const OpenedRuntime& runtime, bool production) {
    if (production) {
        return core::settings_store(core::default_production_settings(),
                                    core::production_origin_policy_from_environment(),
                                    runtime.database.connection.get());
    }
    return core::settings_store(core::default_development_settings(), core::development_origin_policy(),
                                runtime.database.connection.get());
}

// Takes only ROOT, with no mode flag, and prints the database path together with the recovery
// backup path, or null.
int run_db_open(const Arguments& args, std::ostream& out) {
    if (args.size() != 1) {
        return kExitUsage;
    }
    const auto runtime = open_runtime(args[0], out);
    if (!runtime) {
        return kExitRefused;
    }
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    writer.begin_object();
    writer.key("database");
    writer.string(core::display_path(runtime->paths.database_path));
    writer.key("recovered_backup");
    // A backup path is present only when the open had to recover a damaged database.
    if (runtime->database.recovered_database_backup) {
        writer.string(core::display_path(*runtime->database.recovered_database_backup));
    } else {
        writer.null();
    }
    writer.end_object();
    out << text << '\n';
    return kExitOk;
}

// The output uses the Pretty layout, not the compact single line the other commands print.
int run_settings(const Arguments& args, std::ostream& out) {
    Arguments values;
    bool production = false;
    if (!parse_root_and_mode(args, 1, values, production)) {
        return kExitUsage;
    }
    const auto runtime = open_runtime(values[0], out);
    if (!runtime) {
        return kExitRefused;
    }
    const auto settings = core::load_settings(store_for_mode(*runtime, production));
    if (!settings.ok()) {
        return print_refusal(out, settings.error());
    }
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    core::serialize_launcher_settings(settings.value(), writer);
    out << text << '\n';
    return kExitOk;
}

// The input file is read and parsed before the runtime is opened, so a bad or oversized file never
// creates folders or touches the database.
int run_settings_save(const Arguments& args, std::ostream& out) {
    Arguments values;
    bool production = false;
    if (!parse_root_and_mode(args, 2, values, production)) {
        return kExitUsage;
    }
    // A settings document holds seven short values.
    constexpr std::uint64_t kMaxSettingsDocumentBytes = 64 * 1024;
    const auto bytes = read_input_file(values[1], kMaxSettingsDocumentBytes);
    if (!bytes.ok()) {
        out << bytes.error() << '\n';
        return kExitRefused;
    }
    // The whole document is parsed by read_launcher_settings, and any JSON or shape error is
    // printed in the reader's own format.
    const auto settings = json::read_document(bytes.value(), core::read_launcher_settings);
    if (!settings.ok()) {
        out << json::format_error(settings.error()) << '\n';
        return kExitRefused;
    }
    const auto runtime = open_runtime(values[0], out);
    if (!runtime) {
        return kExitRefused;
    }
    // A successful save prints nothing and exits 0.
    const auto saved = core::save_settings_to_database(store_for_mode(*runtime, production), settings.value());
    if (!saved.ok()) {
        return print_refusal(out, saved.error());
    }
    return kExitOk;
}

}  // namespace

// Only the settings commands accept --production, and they accept it in any position.
void add_db_commands(CommandTable& table) {
    table.push_back({"db-open", "ROOT", run_db_open});
    table.push_back({"settings", "ROOT [--production]", run_settings});
    table.push_back({"settings-save", "ROOT FILE [--production]", run_settings_save});
}

}  // namespace zorvek::devtool
