#pragma once

// The game manifest reader in its plainest form, kept as the reference the streaming reader must match
// byte for byte in its results and its errors (message, line and column): the top-level object is read
// with every member but "signature" captured whole in memory, and the payload is then read from those
// captured values by a cursor that reports every error where the byte reader stood after the object.
// Shared by the differential test and the differential fuzz target.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/json_values.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"

namespace zorvek::contract::test {

inline json::Result<GameManifest> read_manifest_buffered(json::Source& source) {
    using json::Field;
    using json::Presence;
    std::optional<ManifestSignature> signature;
    std::vector<json::Member> buffer;
    const Field top[] = {{"signature", Presence::Required, json::into(signature, deserialize_manifest_signature)}};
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
    ZORVEK_TRY(json::read_record(source, "GameManifest", top, options));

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
    const auto read_files = [](json::Source& s) { return json::read_array(s, deserialize_manifest_file); };
    const Field payload_fields[] = {
        {"manifest_version", Presence::Required, json::into(manifest_version, json::read_u32)},
        {"product", Presence::Required, json::into(product, read_json_product)},
        {"game_version", Presence::Required, json::into(game_version, read_json_semantic_version)},
        {"channel", Presence::Required, json::into(channel, read_json_update_channel)},
        {"platform", Presence::Required, json::into(platform, read_json_platform)},
        {"architecture", Presence::Required, json::into(architecture, read_json_architecture)},
        {"published_at_utc", Presence::Required, json::into(published_at_utc, read_json_utc_timestamp)},
        {"base_url", Presence::Required, json::into(base_url, json::read_string)},
        {"files", Presence::Required, json::into(files, read_files)},
        {"executable_path", Presence::Required, json::into(executable_path, read_json_managed_path)},
        {"total_size_bytes", Presence::Required, json::into(total_size_bytes, json::read_u64)},
    };
    const json::Value body = json::Value::object(std::move(buffer));
    json::ValueReader reader(body, source.position());
    ZORVEK_TRY(json::read_record(reader, "GameManifestPayload", payload_fields, json::RecordOptions{false, {}}));
    return GameManifest{
        GameManifestPayload{*manifest_version, *product, std::move(*game_version), *channel, *platform, *architecture,
                            std::move(*published_at_utc), std::move(*base_url), std::move(*files),
                            std::move(*executable_path), *total_size_bytes},
        std::move(*signature),
    };
}

// Reads `text` with `read` as a whole document, either on its own or as the member "m" of an enclosing
// object (as a plan holds its manifest), and gives the manifest or the error.
template <class Read>
json::Result<GameManifest> read_manifest_text(std::string_view text, bool nested, Read read) {
    if (!nested) {
        return json::read_document(text, read);
    }
    const std::string wrapped = "{\"before\": [1], \"m\": " + std::string(text) + ", \"after\": null}";
    std::optional<GameManifest> manifest;
    const json::Field fields[] = {{"m", json::Presence::Required, json::into(manifest, read)}};
    auto whole = json::read_document(wrapped, [&](json::Source& source) -> json::Result<GameManifest> {
        ZORVEK_TRY(json::read_record(source, "Wrapper", fields));
        return std::move(*manifest);
    });
    return whole;
}

}  // namespace zorvek::contract::test
