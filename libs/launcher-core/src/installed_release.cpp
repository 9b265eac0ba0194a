/*
 * Reads and writes the installed release row with id 1 in the launcher database. The upsert
 * inserts that row or overwrites all its columns. The reader takes the first result of a SELECT on
 * id 1, reads its nine columns as text, and map_installed_release parses them one by one into an
 * InstalledRelease; a missing row comes back as an empty optional, not as an error.
 */
#include <utility>

#include "zorvek/core/database.hpp"
#include "zorvek/core/launcher_database.hpp"

namespace zorvek::core {

namespace {

// map_installed_release indexes the columns 0 to 8 in this order, so a change here must be made
// there too.
constexpr std::string_view kSelectInstalledRelease =
    "SELECT product, version, channel, platform, architecture, manifest_sha256, installed_at_utc, "
    "updated_at_utc, executable_path FROM installed_release WHERE id = 1";

// The fixed id 1 with ON CONFLICT keeps a single row at that id; installed_at_utc is overwritten
// like the rest, so a caller that wants the first install time kept must pass it in again.
constexpr std::string_view kUpsertInstalledRelease =
    "INSERT INTO installed_release(id, product, version, channel, platform, architecture, manifest_sha256, "
    "installed_at_utc, updated_at_utc, executable_path) "
    "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(id) DO UPDATE SET "
    "product = excluded.product, "
    "version = excluded.version, "
    "channel = excluded.channel, "
    "platform = excluded.platform, "
    "architecture = excluded.architecture, "
    "manifest_sha256 = excluded.manifest_sha256, "
    "installed_at_utc = excluded.installed_at_utc, "
    "updated_at_utc = excluded.updated_at_utc, "
    "executable_path = excluded.executable_path";

// Must equal the number of columns in kSelectInstalledRelease; the reader sizes its text vector
// and its loop by it.
constexpr int kInstalledReleaseColumns = 9;

// Reads an enum from its stored text: only the exact lower-case forms are accepted.
template <class Enum, class Parse>
CoreResult<Enum> parse_stored_enum(const std::string& text, Parse parse, std::string_view diagnostic) {
    auto parsed = parse(text);
    if (!parsed.ok()) {
        // The parser's own failure detail is dropped: any invalid text yields this fixed
        // diagnostic under database.map.
        return fail(database_error(diagnostic, "database.map"));
    }
    return parsed.value();
}

// Expects the nine texts in SELECT order; the first that fails to parse ends the mapping, e.g. a
// bad channel returns before the platform is looked at.
CoreResult<InstalledRelease> map_installed_release(std::vector<std::string> columns) {
    auto product = parse_stored_enum<contract::Product>(columns[0], contract::parse_product_variant,
                                                        "stored product identifier is invalid");
    if (!product.ok()) {
        return std::move(product).failure();
    }
    auto version = parse_stored_version(std::move(columns[1]));
    if (!version.ok()) {
        return std::move(version).failure();
    }
    auto channel = parse_stored_enum<contract::UpdateChannel>(columns[2], contract::parse_update_channel_variant,
                                                              "stored update channel is invalid");
    if (!channel.ok()) {
        return std::move(channel).failure();
    }
    auto platform = parse_stored_enum<contract::Platform>(columns[3], contract::parse_platform_variant,
                                                          "stored platform identifier is invalid");
    if (!platform.ok()) {
        return std::move(platform).failure();
    }
    auto architecture = parse_stored_enum<contract::Architecture>(
        columns[4], contract::parse_architecture_variant, "stored architecture identifier is invalid");
    if (!architecture.ok()) {
        return std::move(architecture).failure();
    }
    auto manifest_sha256 = parse_stored_sha256(std::move(columns[5]));
    if (!manifest_sha256.ok()) {
        return std::move(manifest_sha256).failure();
    }
    auto installed_at = parse_stored_timestamp(std::move(columns[6]));
    if (!installed_at.ok()) {
        return std::move(installed_at).failure();
    }
    auto updated_at = parse_stored_timestamp(std::move(columns[7]));
    if (!updated_at.ok()) {
        return std::move(updated_at).failure();
    }
    auto executable_path = parse_stored_managed_path(std::move(columns[8]));
    if (!executable_path.ok()) {
        return std::move(executable_path).failure();
    }
    return InstalledRelease{
        product.value(),
        std::move(version).value(),
        channel.value(),
        platform.value(),
        architecture.value(),
        std::move(manifest_sha256).value(),
        std::move(installed_at).value(),
        std::move(updated_at).value(),
        std::move(executable_path).value(),
    };
}

}  // namespace

CoreResult<std::optional<InstalledRelease>> LauncherDatabase::get_installed_release() const {
    constexpr std::string_view kDiagnostic = "failed to read installed release";
    constexpr std::string_view kOperation = "installed_release.get";

    // The row's texts, or absent when there is no row.
    auto columns = [&]() -> SqliteResult<std::optional<std::vector<std::string>>> {
        // Only a query or read failure is an error here; no row gives an empty optional.
        auto row = query_first_row(connection_, kSelectInstalledRelease);
        if (!row.ok()) {
            return std::move(row).failure();
        }
        if (!row.value()) {
            return std::optional<std::vector<std::string>>();
        }
        // Every column is read as text, enums included; their parsing happens in
        // map_installed_release.
        std::vector<std::string> texts(kInstalledReleaseColumns);
        for (int index = 0; index < kInstalledReleaseColumns; ++index) {
            ZORVEK_TRY(row.value()->read_column(index, texts[static_cast<std::size_t>(index)]));
        }
        return std::optional<std::vector<std::string>>(std::move(texts));
    }();
    // SQLite failures are wrapped in one error under installed_release.get; mapping failures below
    // keep their own errors.
    if (!columns.ok()) {
        return fail(database_error(kDiagnostic, kOperation, columns.error()));
    }
    // No release row: success with an empty optional, kept apart from the error case.
    if (!columns.value()) {
        return std::optional<InstalledRelease>();
    }
    auto record = map_installed_release(std::move(*columns.value()));
    if (!record.ok()) {
        return std::move(record).failure();
    }
    return std::optional<InstalledRelease>(std::move(record).value());
}

// Enums are stored with contract::to_text, the form parse_stored_enum reads back, and values bind
// to ?1 through ?9 in this order. It runs on its own or inside replace_install_state's
// transaction.
CoreResult<void> LauncherDatabase::upsert_installed_release(const InstalledRelease& record) const {
    return execute_table_statement(connection_, kUpsertInstalledRelease,
                                   {
                                       contract::to_text(record.product),
                                       record.version.as_str(),
                                       contract::to_text(record.channel),
                                       contract::to_text(record.platform),
                                       contract::to_text(record.architecture),
                                       record.manifest_sha256.as_str(),
                                       record.installed_at_utc.as_str(),
                                       record.updated_at_utc.as_str(),
                                       record.executable_path.as_str(),
                                   },
                                   "failed to write installed release", "installed_release.upsert");
}

}  // namespace zorvek::core
