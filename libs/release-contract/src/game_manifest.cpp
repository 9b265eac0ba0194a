#include "zorvek/contract/game_manifest.hpp"

#include <utility>

#include "zorvek/contract/json_values.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"
#include "record_lists.hpp"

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

json::Result<GameManifestPayload> deserialize_game_manifest_payload(std::vector<json::Member> buffer,
                                                                    json::Position position) {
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

    const Field fields[] = {
        {"manifest_version", Presence::Required, json::into(manifest_version, json::read_u32)},
        {"product", Presence::Required, json::into(product, read_json_product)},
        {"game_version", Presence::Required, json::into(game_version, read_json_semantic_version)},
        {"channel", Presence::Required, json::into(channel, read_json_update_channel)},
        {"platform", Presence::Required, json::into(platform, read_json_platform)},
        {"architecture", Presence::Required, json::into(architecture, read_json_architecture)},
        {"published_at_utc", Presence::Required, json::into(published_at_utc, read_json_utc_timestamp)},
        {"base_url", Presence::Required, json::into(base_url, json::read_string)},
        {"files", Presence::Required,
         json::into(files, read_list(deserialize_manifest_file))},
        {"executable_path", Presence::Required, json::into(executable_path, read_json_managed_path)},
        {"total_size_bytes", Presence::Required, json::into(total_size_bytes, json::read_u64)},
    };
    // The buffered members, in document order, as one object: the record reader then takes the payload
    // members out of it (refusing a second occurrence), skips the others and names the first missing
    // member in declared order.
    const json::Value body = json::Value::object(std::move(buffer));
    json::ValueReader reader(body, position);
    ZORVEK_TRY(json::read_record(reader, "GameManifestPayload", fields, json::RecordOptions{false, {}}));
    return GameManifestPayload{
        *manifest_version, *product,   take(game_version),    *channel,
        *platform,         *architecture, take(published_at_utc), take(base_url),
        take(files),       take(executable_path), *total_size_bytes,
    };
}

}  // namespace

json::Result<GameManifest> deserialize_game_manifest(json::Source& source) {
    std::optional<ManifestSignature> signature;
    std::vector<json::Member> buffer;
    const Field fields[] = {
        {"signature", Presence::Required, json::into(signature, deserialize_manifest_signature)},
    };
    json::RecordOptions options;
    options.allow_array = false;
    options.read_unknown = [&buffer](std::string key, json::Source& member) -> json::Result<void> {
        auto value = json::read_value(member);
        if (!value.ok()) {
            return std::move(value).failure();
        }
        buffer.push_back(json::Member{std::move(key), std::move(value).value()});
        return {};
    };
    ZORVEK_TRY(json::read_record(source, "GameManifest", fields, options));
    auto payload = deserialize_game_manifest_payload(std::move(buffer), source.position());
    if (!payload.ok()) {
        return std::move(payload).failure();
    }
    return GameManifest{std::move(payload).value(), take(signature)};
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
