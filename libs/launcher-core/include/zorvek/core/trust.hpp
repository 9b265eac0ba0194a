#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/latest_release_pointer.hpp"
#include "zorvek/core/ed25519.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::core {

// The public update key document, as read; nothing is trimmed or checked yet.
struct DevPublicKey {
    std::string kind;
    std::string algorithm;
    std::string key_id;
    std::string public_key_base64;

    friend bool operator==(const DevPublicKey&, const DevPublicKey&) = default;
};

// The checked public update key: its 32 bytes as decoded and the curve point they encode. Made only by
// `public_update_key_from_document`, for each verification.
class UpdateVerifyingKey {
public:
    const Ed25519PublicKeyBytes& bytes() const noexcept { return bytes_; }
    const Ed25519Point& point() const noexcept { return point_; }

private:
    UpdateVerifyingKey(const Ed25519PublicKeyBytes& bytes, const Ed25519Point& point) : bytes_(bytes), point_(point) {}
    friend CoreResult<UpdateVerifyingKey> public_update_key_from_document(const DevPublicKey& document);

    Ed25519PublicKeyBytes bytes_;
    Ed25519Point point_;
};

// The one mapping of a contract rule's error to a launcher error: HashMismatch -> HASH_MISMATCH,
// InvalidSignature -> SIGNATURE_VALIDATION, every other code MANIFEST_VALIDATION; operation
// `contract.validate`, diagnostic the error's display text.
LauncherError contract_error_to_launcher_error(contract::ContractError error);

// The SHA-256 of the manifest's bytes as received must be the pointer's manifest_sha256.
CoreResult<void> verify_manifest_hash(std::string_view manifest_bytes, const contract::LatestReleasePointer& pointer);

// Reads the manifest's bytes as one whole JSON document and applies the manifest rules.
CoreResult<contract::GameManifest> parse_game_manifest(std::string_view manifest_bytes);

// Reads the public update key document at `path` (object or positional form, whole document).
CoreResult<DevPublicKey> read_public_update_key(const std::filesystem::path& path);

// Checks the document (algorithm, kind, key id, strict base64 of exactly 32 bytes that encode a curve
// point) and makes the verifying key.
CoreResult<UpdateVerifyingKey> public_update_key_from_document(const DevPublicKey& document);

// The signature block rules, the detached text (trimmed) equal to the block's signature, strict base64
// of 64 bytes, then Ed25519 over the canonical signing payload of the parsed manifest.
CoreResult<void> verify_manifest_signature(const contract::GameManifest& manifest, std::string_view detached_signature,
                                           const UpdateVerifyingKey& key);

// The key document's JSON reader and writer (the writer serves the release publisher).
json::Result<DevPublicKey> deserialize_dev_public_key(json::Source& source);
void serialize_dev_public_key(json::Writer& writer, const DevPublicKey& document);

}  // namespace zorvek::core
