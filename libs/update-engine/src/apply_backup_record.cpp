/*
 * Saves and reloads the record an apply writes into its staging folder before it changes the game
 * folder: the installed release it found (or none) and the manifest paths that did not exist yet.
 * write_apply_backup_record streams that record as pretty JSON through an atomic write.
 * read_apply_backup_record reads it back, treats a missing file as no record, and reports any
 * unreadable, unparsable or malformed file as an internal error. withdraw_apply deletes the
 * record, the backup folder and the apply marker in that order, syncing the staging root after
 * each step.
 */
#include "zorvek/update/apply_backup_record.hpp"

#include <cerrno>
#include <utility>

#include "zorvek/common/file_read.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::update {

namespace {

// The operation name carried by every error that unreadable_record builds.
constexpr std::string_view kOperation = "staging.read_backup_record";

core::LauncherError unreadable_record(std::string diagnostic) {
    return core::new_launcher_error_with_detail(core::ErrorKind::Internal, "Apply state could not be read.",
                                                std::move(diagnostic), false, kOperation);
}

// A linear scan of the object's members, in order; with a duplicate key the first match wins, and
// a missing key gives null.
const json::Value* member(const json::Value& object, std::string_view key) {
    for (const auto& entry : object.members) {
        if (entry.key == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

// Gives null both when the member is missing and when it is not a string, so callers cannot tell
// the two apart.
const std::string* string_member(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    return value != nullptr && value->kind == json::Kind::String ? &value->text : nullptr;
}

// Accepts only an object whose installed_before is null or an object of three strings, and whose
// absent_before is an array of strings; any other shape gives nullopt, while extra members are
// ignored. Example: {"installed_before": null, "absent_before": ["a.pak"]} gives no stamp and one
// absent path.
std::optional<ApplyBackupRecord> record_from_value(const json::Value& document) {
    if (document.kind != json::Kind::Object) {
        return std::nullopt;
    }
    ApplyBackupRecord record;
    const json::Value* before = member(document, "installed_before");
    if (before == nullptr) {
        return std::nullopt;
    }
    if (before->kind == json::Kind::Object) {
        const std::string* version = string_member(*before, "version");
        const std::string* digest = string_member(*before, "manifest_sha256");
        const std::string* updated = string_member(*before, "updated_at_utc");
        if (version == nullptr || digest == nullptr || updated == nullptr) {
            return std::nullopt;
        }
        record.installed_before = InstalledReleaseStamp{*version, *digest, *updated};
    } else if (before->kind != json::Kind::Null) {
        return std::nullopt;
    }
    const json::Value* absent = member(document, "absent_before");
    if (absent == nullptr || absent->kind != json::Kind::Array) {
        return std::nullopt;
    }
    for (const auto& path : absent->elements) {
        if (path.kind != json::Kind::String) {
            return std::nullopt;
        }
        record.absent_before.push_back(path.text);
    }
    return record;
}

}  // namespace

// Copies the text of the three fields of the installed release; with no release there is no stamp.
std::optional<InstalledReleaseStamp> installed_release_stamp(const std::optional<core::InstalledRelease>& release) {
    if (!release) {
        return std::nullopt;
    }
    return InstalledReleaseStamp{release->version.as_str(), release->manifest_sha256.as_str(),
                                 release->updated_at_utc.as_str()};
}

std::filesystem::path apply_backup_record_path(const StagingArea& area) { return area.root / "apply-backup.json"; }

core::CoreResult<void> write_apply_backup_record(const StagingArea& area, const ApplyBackupRecord& record) {
    // Streamed into its file: a first install of many files lists every one of them.
    return core::write_atomic_json(apply_backup_record_path(area), json::Layout::Pretty, [&](json::Writer& writer) {
        writer.begin_object();
        writer.key("installed_before");
        if (record.installed_before) {
            writer.begin_object();
            writer.key("version");
            writer.string(record.installed_before->version);
            writer.key("manifest_sha256");
            writer.string(record.installed_before->manifest_sha256);
            writer.key("updated_at_utc");
            writer.string(record.installed_before->updated_at_utc);
            writer.end_object();
        } else {
            // An empty stamp is written as JSON null, which record_from_value reads back as an
            // empty installed_before.
            writer.null();
        }
        writer.key("absent_before");
        writer.begin_array();
        for (const auto& path : record.absent_before) {
            writer.string(path);
        }
        writer.end_array();
        writer.end_object();
    });
}

core::CoreResult<std::optional<ApplyBackupRecord>> read_apply_backup_record(const StagingArea& area) {
    const auto path = apply_backup_record_path(area);
    // The read is capped at the manifest document limit.
    auto bytes = read_whole_file(path, contract::kMaxManifestDocumentBytes);
    if (!bytes.ok()) {
        // Only ENOENT means "no record" and gives an empty optional; every other read error is a
        // failure.
        if (bytes.error().error_number == ENOENT) {
            return std::optional<ApplyBackupRecord>();
        }
        return fail(core::with_source_message(unreadable_record("failed to read apply backup record: " +
                                                                core::display_path(path)),
                                              bytes.error().message));
    }
    auto document = json::parse_document(bytes.value());
    if (!document.ok()) {
        return fail(core::with_source_message(unreadable_record("failed to parse apply backup record"),
                                              json::format_error(document.error())));
    }
    auto record = record_from_value(document.value());
    if (!record) {
        return fail(unreadable_record("apply backup record does not have the expected form"));
    }
    return std::optional<ApplyBackupRecord>(std::move(*record));
}

core::CoreResult<void> withdraw_apply(const StagingArea& area) {
    constexpr std::string_view kOperation = "apply.withdraw";
    // Without its record first: a marker alone tells the next start that nothing needs putting back, while
    // backups left beside a record would be copied back over the game folder.
    ZORVEK_TRY(core::remove_file_if_present(apply_backup_record_path(area)));
    ZORVEK_TRY(core::sync_directory(area.root, kOperation));
    ZORVEK_TRY(remove_staging_area(area.backup_path));
    ZORVEK_TRY(core::sync_directory(area.root, kOperation));
    // The marker is removed only after the backups are gone and synced, so a crash before this
    // step leaves a marker without a record, which the next start treats as nothing to put back.
    ZORVEK_TRY(core::remove_file_if_present(area.apply_started_path));
    return core::sync_directory(area.root, kOperation);
}

}  // namespace zorvek::update
