#pragma once

#include <cstdint>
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

// Where the public update key document comes from: a file (the development key, or the one a developer
// names), the document built into the program (production), or nothing (a production build made
// without a key, which can verify no release).
class PublicKeySource {
public:
    enum class Kind : std::uint8_t { File, BuiltIn, Missing };

    // A file, read afresh for every verification. Implicit: a path names a key file.
    PublicKeySource(std::filesystem::path path) : kind_(Kind::File), path_(std::move(path)) {}
    static PublicKeySource built_in(std::string document) {
        PublicKeySource source;
        source.kind_ = Kind::BuiltIn;
        source.document_ = std::move(document);
        return source;
    }
    static PublicKeySource missing() {
        PublicKeySource source;
        source.kind_ = Kind::Missing;
        return source;
    }

    // No key (as `missing`).
    PublicKeySource() = default;

    Kind kind() const noexcept { return kind_; }
    // The key file (File only).
    const std::filesystem::path& path() const noexcept { return path_; }
    // The built-in document's text (BuiltIn only).
    const std::string& document() const noexcept { return document_; }

    friend bool operator==(const PublicKeySource&, const PublicKeySource&) = default;

private:
    Kind kind_ = Kind::Missing;
    std::filesystem::path path_;
    std::string document_;
};

// The key document from its source: a file as `read_public_update_key(path)` reads it; a built-in
// document parsed by the same rules; no key at all refused with SIGNATURE_VALIDATION
// "public update key is not built into this launcher" (operation "signature.read_public_key").
CoreResult<DevPublicKey> read_public_update_key(const PublicKeySource& source);

// Checks the document (algorithm, kind, key id, strict base64 of exactly 32 bytes that encode a curve
// point) and makes the verifying key.
CoreResult<UpdateVerifyingKey> public_update_key_from_document(const DevPublicKey& document);

// The signature block rules, the detached text (trimmed) equal to the block's signature, strict base64
// of 64 bytes, then Ed25519 over the canonical signing payload of the parsed manifest. The payload is
// written into `buffer`, memory the caller no longer needs (such as the manifest's received bytes).
CoreResult<void> verify_manifest_signature(const contract::GameManifest& manifest, std::string_view detached_signature,
                                           const UpdateVerifyingKey& key, std::string buffer = {});

// The key document's JSON reader and writer (the writer serves the release publisher).
json::Result<DevPublicKey> deserialize_dev_public_key(json::Source& source);
void serialize_dev_public_key(json::Writer& writer, const DevPublicKey& document);

}  // namespace zorvek::core
