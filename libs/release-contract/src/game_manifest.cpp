#include "zorvek/contract/game_manifest.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "zorvek/common/ordered_parallel.hpp"
#include "zorvek/contract/json_values.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"

namespace zorvek::contract {

namespace {

using json::Field;
using json::Presence;

// The record of a field that has not been read yet: every value type lacks a default, so a reader
// gathers optionals and builds the record once every required member is known to be there.
template <class T>
T take(std::optional<T>& slot) {
    return std::move(*slot);
}

// The eleven payload members in declared order; kPayloadNames[8] is "files".
constexpr std::string_view kPayloadNames[] = {
    "manifest_version", "product",  "game_version", "channel",         "platform",         "architecture",
    "published_at_utc", "base_url", "files",        "executable_path", "total_size_bytes",
};
constexpr std::size_t kPayloadCount = std::size(kPayloadNames);

std::size_t payload_index(std::string_view key) noexcept {
    std::size_t index = 0;
    while (index < kPayloadCount && kPayloadNames[index] != key) {
        ++index;
    }
    return index;
}

// Where the value of one payload member stands: the byte offset and nesting depth of its value in the
// text (when the manifest is read from a byte reader), or the value itself (from any other source).
struct PendingMember {
    std::size_t index = 0;  // in kPayloadNames
    std::size_t offset = 0;
    std::size_t depth = 0;
    std::optional<json::Value> value;
};

// The members of the top-level object other than "signature" are judged only once the object has closed,
// in document order, each at the place where reading then stands (just after the closing brace): so a
// missing signature is reported before anything about the payload, and malformed JSON anywhere before
// any payload value is judged. The byte reader passes over them while reading the object and reads them
// again in place afterwards; no copy of them is ever held.
class PendingPayload {
public:
    explicit PendingPayload(json::Source& source) : source_(source), bytes_(dynamic_cast<json::Reader*>(&source)) {}

    // Takes the value of a member that is not "signature": a payload member is noted, anything else is
    // passed over; either way malformed JSON fails here.
    json::Result<void> note(std::string_view key, json::Source& member) {
        const std::size_t index = payload_index(key);
        if (index == kPayloadCount) {
            return json::skip_value(member);
        }
        if (bytes_ != nullptr) {
            members_.push_back(PendingMember{index, bytes_->offset(), bytes_->depth(), std::nullopt});
            if (index == kFilesIndex) {
                return pass_over_files(member);
            }
            return json::skip_value(member);
        }
        auto value = json::read_value(member);
        if (!value.ok()) {
            return std::move(value).failure();
        }
        members_.push_back(PendingMember{index, 0, 0, std::move(value).value()});
        return {};
    }

    // Reads the payload from the noted members once the object has closed and the source stands after it.
    json::Result<GameManifestPayload> read() {
        std::optional<std::uint32_t> manifest_version;
        std::optional<Product> product;
        std::optional<SemanticVersion> game_version;
        std::optional<UpdateChannel> channel;
        std::optional<Platform> platform;
        std::optional<Architecture> architecture;
        std::optional<UtcTimestamp> published_at_utc;
        std::optional<std::string> base_url;
        std::optional<std::vector<ManifestFile>> files;
        std::optional<ManagedPath> executable_path;
        std::optional<std::uint64_t> total_size_bytes;
        // Positions are worked out only when an error is made: finding a line means counting the line
        // feeds of everything before it.
        const std::size_t end = bytes_ != nullptr ? bytes_->offset() : 0;
        const json::FieldReader readers[kPayloadCount] = {
            json::into(manifest_version, json::read_u32),
            json::into(product, read_json_product),
            json::into(game_version, read_json_semantic_version),
            json::into(channel, read_json_update_channel),
            json::into(platform, read_json_platform),
            json::into(architecture, read_json_architecture),
            json::into(published_at_utc, read_json_utc_timestamp),
            json::into(base_url, json::read_string),
            json::into(files, [this, end](json::Source& list) { return read_files(list, end); }),
            json::into(executable_path, read_json_managed_path),
            json::into(total_size_bytes, json::read_u64),
        };

        const json::Position fixed = bytes_ != nullptr ? json::Position{} : source_.position();
        const auto error_here = [&](std::string message) {
            return bytes_ != nullptr ? bytes_->reread(end, 0, end).error(std::move(message))
                                     : json::Error{std::move(message), fixed.line, fixed.column, false};
        };

        bool given[kPayloadCount] = {};
        for (const PendingMember& member : members_) {
            if (given[member.index]) {
                return fail(error_here("duplicate field `" + std::string(kPayloadNames[member.index]) + "`"));
            }
            given[member.index] = true;
            if (bytes_ != nullptr) {
                json::Reader again = bytes_->reread(member.offset, member.depth, end);
                ZORVEK_TRY(readers[member.index](again));
            } else {
                json::ValueReader again(*member.value, fixed, 1);
                ZORVEK_TRY(readers[member.index](again));
            }
        }
        for (std::size_t index = 0; index < kPayloadCount; ++index) {
            if (!given[index]) {
                return fail(error_here("missing field `" + std::string(kPayloadNames[index]) + "`"));
            }
        }
        return GameManifestPayload{
            *manifest_version, *product,      take(game_version),     *channel,
            *platform,         *architecture, take(published_at_utc), take(base_url),
            take(files),       take(executable_path), *total_size_bytes,
        };
    }

private:
    static constexpr std::size_t kFilesIndex = 8;

    // Reading one entry takes a few microseconds: fewer entries than this per thread do not pay for it.
    static constexpr std::size_t kEntriesPerWorker = 2048;

    // The value of "files", from `list`. When the pass over the members found the entries of this very
    // array in the text, each entry is read again in place, on several threads when there are many: an
    // entry's reading depends on its own text alone (every error of a reread stands at the same place),
    // so the list and the error are those of a read one entry after another, the error being that of
    // the first entry in list order that fails.
    json::Result<std::vector<ManifestFile>> read_files(json::Source& list, std::size_t end) const {
        const auto* in_place = dynamic_cast<const json::Reader*>(&list);
        if (in_place == nullptr || !entries_found_ || in_place->offset() != files_offset_) {
            return json::read_array(list, deserialize_manifest_file, file_count_);
        }
        const std::size_t count = entry_offsets_.size();
        const auto read_entry = [in_place, end, this](std::size_t index) {
            // Every entry lies one level below the array.
            json::Reader entry = in_place->reread(entry_offsets_[index], files_depth_ + 1, end);
            return deserialize_manifest_file(entry);
        };
        if (count == 0) {
            return std::vector<ManifestFile>();
        }
        // An entry has no empty form, so the list starts as copies of the first entry (read first, as a
        // read in order does) and the threads overwrite every other place with the entry read for it.
        auto first_entry = read_entry(0);
        if (!first_entry.ok()) {
            return std::move(first_entry).failure();
        }
        std::vector<ManifestFile> files(count, first_entry.value());
        files[0] = std::move(first_entry).value();
        const std::size_t stop = run_indexed_until_stop(
            count - 1, parallel_worker_count((count - 1) / kEntriesPerWorker), [&](std::size_t at) {
                auto file = read_entry(at + 1);
                if (!file.ok()) {
                    return true;
                }
                files[at + 1] = std::move(file).value();
                return false;
            });
        if (stop < count - 1) {
            auto refused = read_entry(stop + 1);
            return std::move(refused).failure();
        }
        return files;
    }

    // A file entry holds at least its 64 digits of SHA-256 and its other seven values: no sound array
    // of entries has more elements than its text has bytes divided by this.
    static constexpr std::size_t kMinimalEntryBytes = 64;

    // Passes over the value of "files" as skip_value does and, when it is an array, counts its elements,
    // so that the list is sized once when it is read. The count is only a hint: it never exceeds what the
    // array's text could hold of sound entries, so an array of many tiny values reserves no more memory
    // than a sound one of the same length would. The first "files" array also has the place of each of
    // its elements noted, for reading them again in place, as long as every element so far had room for
    // a sound entry (beyond that, an element is no entry, and the read stops at the first one anyway).
    json::Result<void> pass_over_files(json::Source& member) {
        const bool first = !files_noted_;
        files_noted_ = true;
        const std::size_t value_offset = bytes_->offset();
        const std::size_t depth = bytes_->depth();
        auto kind = member.peek();
        if (!kind.ok()) {
            return std::move(kind).failure();
        }
        if (kind.value() != json::Kind::Array) {
            return json::skip_value(member);
        }
        ZORVEK_TRY(member.begin_array());
        const std::size_t start = bytes_->offset();
        std::size_t count = 0;
        bool noting = first;
        for (;;) {
            auto more = member.next_element();
            if (!more.ok()) {
                return std::move(more).failure();
            }
            if (!more.value()) {
                file_count_ = std::min(count, (bytes_->offset() - start) / kMinimalEntryBytes);
                if (noting) {
                    entries_found_ = true;
                    files_offset_ = value_offset;
                    files_depth_ = depth;
                }
                return {};
            }
            if (noting && bytes_->offset() - start < count * kMinimalEntryBytes) {
                noting = false;
                entry_offsets_ = {};
            }
            if (noting) {
                entry_offsets_.push_back(bytes_->offset());
            }
            ZORVEK_TRY(json::skip_value(member));
            ++count;
        }
    }

    json::Source& source_;
    json::Reader* bytes_;
    std::vector<PendingMember> members_;
    std::size_t file_count_ = 0;
    // The elements of the first "files" array: where each starts in the text, found on the pass over it.
    bool files_noted_ = false;
    bool entries_found_ = false;
    std::size_t files_offset_ = 0;
    std::size_t files_depth_ = 0;
    std::vector<std::size_t> entry_offsets_;
};

}  // namespace

json::Result<GameManifest> deserialize_game_manifest(json::Source& source) {
    std::optional<ManifestSignature> signature;
    PendingPayload payload(source);
    const Field fields[] = {
        {"signature", Presence::Required, json::into(signature, deserialize_manifest_signature)},
    };
    json::RecordOptions options;
    options.allow_array = false;
    options.read_unknown = [&payload](std::string key, json::Source& member) { return payload.note(key, member); };
    ZORVEK_TRY(json::read_record(source, "GameManifest", fields, options));
    auto body = payload.read();
    if (!body.ok()) {
        return std::move(body).failure();
    }
    return GameManifest{std::move(body).value(), take(signature)};
}

json::Result<ManifestFile> deserialize_manifest_file(json::Source& source) {
    std::optional<ManagedPath> path;
    std::optional<std::uint64_t> size_bytes;
    std::optional<Sha256Hex> sha256;
    std::optional<bool> executable;
    std::optional<bool> compressed;
    std::optional<std::string> relative_url;
    std::optional<Sha256Hex> previous_sha256;
    std::optional<std::uint32_t> permissions_mode;
    const Field fields[] = {
        {"path", Presence::Required, json::into(path, read_json_managed_path)},
        {"size_bytes", Presence::Required, json::into(size_bytes, json::read_u64)},
        {"sha256", Presence::Required, json::into(sha256, read_json_sha256_hex)},
        {"executable", Presence::Required, json::into(executable, json::read_bool)},
        {"compressed", Presence::Required, json::into(compressed, json::read_bool)},
        {"relative_url", Presence::Required, json::into(relative_url, json::read_string)},
        {"previous_sha256", Presence::Optional, json::into(previous_sha256, read_json_sha256_hex)},
        {"permissions_mode", Presence::Optional, json::into(permissions_mode, json::read_u32)},
    };
    ZORVEK_TRY(json::read_record(source, "ManifestFile", fields));
    return ManifestFile{
        take(path),         *size_bytes,     take(sha256),    *executable,
        *compressed,        take(relative_url), std::move(previous_sha256), permissions_mode,
    };
}

json::Result<ManifestSignature> deserialize_manifest_signature(json::Source& source) {
    std::optional<std::string> algorithm;
    std::optional<std::string> signature;
    std::optional<std::string> key_id;
    const Field fields[] = {
        {"algorithm", Presence::Required, json::into(algorithm, json::read_string)},
        {"signature", Presence::Required, json::into(signature, json::read_string)},
        {"key_id", Presence::Optional, json::into(key_id, json::read_string)},
    };
    ZORVEK_TRY(json::read_record(source, "ManifestSignature", fields));
    return ManifestSignature{take(algorithm), take(signature), std::move(key_id)};
}

void write_previous_sha256_field(json::Writer& writer, const std::optional<Sha256Hex>& value) {
    writer.key("previous_sha256");
    if (value) {
        writer.string(value->as_str());
    } else {
        writer.null();
    }
}

void write_permissions_mode_field(json::Writer& writer, const std::optional<std::uint32_t>& value) {
    writer.key("permissions_mode");
    if (value) {
        writer.u64(*value);
    } else {
        writer.null();
    }
}

void serialize_manifest_file(json::Writer& writer, const ManifestFile& file) {
    writer.begin_object();
    writer.key("path");
    writer.string(file.path.as_str());
    writer.key("size_bytes");
    writer.u64(file.size_bytes);
    writer.key("sha256");
    writer.string(file.sha256.as_str());
    writer.key("executable");
    writer.boolean(file.executable);
    writer.key("compressed");
    writer.boolean(file.compressed);
    writer.key("relative_url");
    writer.string(file.relative_url);
    write_previous_sha256_field(writer, file.previous_sha256);
    write_permissions_mode_field(writer, file.permissions_mode);
    writer.end_object();
}

void serialize_manifest_signature(json::Writer& writer, const ManifestSignature& signature) {
    writer.begin_object();
    writer.key("algorithm");
    writer.string(signature.algorithm);
    writer.key("signature");
    writer.string(signature.signature);
    writer.key("key_id");
    writer.string_or_null(signature.key_id);
    writer.end_object();
}

void write_manifest_payload_members(json::Writer& writer, const GameManifestPayload& payload) {
    writer.key("manifest_version");
    writer.u64(payload.manifest_version);
    writer.key("product");
    writer.string(to_text(payload.product));
    writer.key("game_version");
    writer.string(payload.game_version.as_str());
    writer.key("channel");
    writer.string(to_text(payload.channel));
    writer.key("platform");
    writer.string(to_text(payload.platform));
    writer.key("architecture");
    writer.string(to_text(payload.architecture));
    writer.key("published_at_utc");
    writer.string(payload.published_at_utc.as_str());
    writer.key("base_url");
    writer.string(payload.base_url);
    writer.key("files");
    writer.begin_array();
    for (const auto& file : payload.files) {
        serialize_manifest_file(writer, file);
    }
    writer.end_array();
    writer.key("executable_path");
    writer.string(payload.executable_path.as_str());
    writer.key("total_size_bytes");
    writer.u64(payload.total_size_bytes);
}

void serialize_game_manifest(json::Writer& writer, const GameManifest& manifest) {
    writer.begin_object();
    write_manifest_payload_members(writer, manifest.payload);
    writer.key("signature");
    serialize_manifest_signature(writer, manifest.signature);
    writer.end_object();
}

void serialize_game_manifest(std::string& out, const GameManifest& manifest, json::Layout layout) {
    json::Writer writer(out, layout);
    serialize_game_manifest(writer, manifest);
}

}  // namespace zorvek::contract
