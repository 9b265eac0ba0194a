#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/contract/release_enums.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::contract {

// One file of a game release.
struct ManifestFile {
    ManagedPath path;
    std::uint64_t size_bytes = 0;
    Sha256Hex sha256;
    bool executable = false;
    bool compressed = false;
    // Where the file lies on the update server, relative to its origin.
    std::string relative_url;
    std::optional<Sha256Hex> previous_sha256;
    std::optional<std::uint32_t> permissions_mode;

    friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

// The signature block of a manifest (and its copy in the latest-release pointer).
struct ManifestSignature {
    std::string algorithm;
    // Standard base64 of the 64-byte Ed25519 signature.
    std::string signature;
    std::optional<std::string> key_id;

    friend bool operator==(const ManifestSignature&, const ManifestSignature&) = default;
};

// The eleven members that the manifest signature covers, in declared order.
struct GameManifestPayload {
    std::uint32_t manifest_version = 0;
    Product product = Product::Game;
    SemanticVersion game_version;
    UpdateChannel channel = UpdateChannel::Stable;
    Platform platform = Platform::Windows;
    Architecture architecture = Architecture::X86_64;
    UtcTimestamp published_at_utc;
    std::string base_url;
    std::vector<ManifestFile> files;
    ManagedPath executable_path;
    std::uint64_t total_size_bytes = 0;

    friend bool operator==(const GameManifestPayload&, const GameManifestPayload&) = default;
};

// The whole manifest document: the payload's members at top level, then "signature".
struct GameManifest {
    GameManifestPayload payload;
    ManifestSignature signature;

    friend bool operator==(const GameManifest&, const GameManifest&) = default;
};

// Reads a manifest object at the source's position. The top level is an object only; "signature" is
// read at once, every other member is buffered and the payload is built from the buffer once the
// object has closed, so a missing signature is reported before anything about the payload. Members the
// manifest does not define are dropped (and may repeat); a payload member given twice is refused. For a
// whole document use `json::read_document`, which adds the "trailing characters" check.
json::Result<GameManifest> deserialize_game_manifest(json::Source& source);

// One file entry, as an object or as the array of its eight values.
json::Result<ManifestFile> deserialize_manifest_file(json::Source& source);

// A signature block, as an object or as the array of its three values.
json::Result<ManifestSignature> deserialize_manifest_signature(json::Source& source);

// Writes the manifest as one JSON value in the writer's layout; members in declared order, absent
// optional values as null. Nested in a larger pretty document it continues that document's indentation.
void serialize_game_manifest(json::Writer& writer, const GameManifest& manifest);
void serialize_manifest_file(json::Writer& writer, const ManifestFile& file);
void serialize_manifest_signature(json::Writer& writer, const ManifestSignature& signature);

// The eleven payload members in declared order, written into the object the writer has open; shared by
// the manifest writer and the canonical signing payload.
void write_manifest_payload_members(json::Writer& writer, const GameManifestPayload& payload);

// Appends the manifest's JSON text to `out` in the given layout.
void serialize_game_manifest(std::string& out, const GameManifest& manifest, json::Layout layout);

// One member of a file entry object: the key and the optional value, null when absent.
void write_previous_sha256_field(json::Writer& writer, const std::optional<Sha256Hex>& value);
void write_permissions_mode_field(json::Writer& writer, const std::optional<std::uint32_t>& value);

}  // namespace zorvek::contract
