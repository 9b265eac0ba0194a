/*
 * Turns the update key document into a verifying key and checks a downloaded game manifest against
 * that key. The key comes either from a file, read under a size limit, or from built-in text. Its
 * JSON is read into DevPublicKey, whose algorithm, kind and id are checked before the base64 key
 * is decoded to 32 bytes; the key is accepted only as a valid point that is not of small order. A
 * manifest's raw bytes are hashed and compared with the latest-release pointer, then parsed and
 * checked against the contract rules. verify_manifest_signature then takes the parsed manifest and
 * an UpdateVerifyingKey from these steps. Each failure becomes a LauncherError whose operation
 * names the step.
 */
#include "zorvek/core/trust.hpp"

#include <optional>
#include <utility>

#include "zorvek/common/file_read.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/contract/canonical_payload.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/contract/manifest_rules.hpp"
#include "zorvek/core/base64.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"

namespace zorvek::core {

namespace {

// User-facing messages shared by every key failure and every signature failure; the diagnostic is
// what tells the cases apart.
constexpr std::string_view kKeyInvalid = "Update signature key is invalid.";
constexpr std::string_view kSignatureInvalid = "Manifest signature is invalid.";

LauncherError key_error(std::string_view diagnostic) {
    return new_launcher_error(ErrorKind::SignatureValidation, kKeyInvalid, diagnostic, false, "signature.public_key");
}

LauncherError signature_error(std::string_view diagnostic) {
    return new_launcher_error(ErrorKind::SignatureValidation, kSignatureInvalid, diagnostic, false,
                              "manifest.verify_signature");
}

// The key document's text read as one whole JSON document.
CoreResult<DevPublicKey> parse_public_update_key(std::string_view text) {
    // The JSON reader drives deserialize_dev_public_key; a syntax or field error is reported with
    // the reader's formatted error as the source message.
    auto document = json::read_document(text, deserialize_dev_public_key);
    if (!document.ok()) {
        return zorvek::fail(with_source_message(
            new_launcher_error(ErrorKind::SignatureValidation, kKeyInvalid, "public update key could not be parsed",
                               false, "signature.read_public_key"),
            json::format_error(document.error())));
    }
    return std::move(document).value();
}

template <std::size_t N>
std::array<std::uint8_t, N> to_bytes(std::string_view text) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = static_cast<std::uint8_t>(text[i]);
    }
    return out;
}

}  // namespace

// Hash mismatches and bad signatures keep their own kinds; every other contract error counts as
// manifest validation, and all share one user message.
LauncherError contract_error_to_launcher_error(contract::ContractError error) {
    ErrorKind kind = ErrorKind::ManifestValidation;
    if (error.code == contract::ContractErrorCode::HashMismatch) {
        kind = ErrorKind::HashMismatch;
    } else if (error.code == contract::ContractErrorCode::InvalidSignature) {
        kind = ErrorKind::SignatureValidation;
    }
    return new_launcher_error(kind, "Update metadata is invalid.", contract::format_contract_error(error), false,
                              "contract.validate");
}

// Hashes the manifest bytes exactly as downloaded, before any parsing, and compares the hex text
// with the pointer's value as plain strings.
CoreResult<void> verify_manifest_hash(std::string_view manifest_bytes, const contract::LatestReleasePointer& pointer) {
    if (sha256_hex(manifest_bytes) != pointer.manifest_sha256.as_str()) {
        return zorvek::fail(new_launcher_error(ErrorKind::HashMismatch, "Manifest integrity check failed.",
                                               "latest pointer manifest_sha256 does not match downloaded manifest bytes",
                                               false, "manifest.verify_hash"));
    }
    return {};
}

CoreResult<contract::GameManifest> parse_game_manifest(std::string_view manifest_bytes) {
    // Works in two stages: the reader builds the manifest and rejects bad JSON or bad field
    // values, then validate_game_manifest checks the contract rules on the parsed document.
    auto manifest = json::read_document(manifest_bytes, contract::deserialize_game_manifest);
    if (!manifest.ok()) {
        // A value refused by its rule (a path that would leave the game folder, say) is named with that
        // rule; the source message still tells where it stands.
        const json::Error& error = manifest.error();
        const std::string diagnostic =
            error.value_rule ? "manifest value breaks its rule: " + error.message : "manifest JSON could not be parsed";
        return zorvek::fail(with_source_message(new_launcher_error(ErrorKind::ManifestValidation,
                                                                   "Game manifest is invalid.", diagnostic, false,
                                                                   "manifest.parse"),
                                                json::format_error(error)));
    }
    auto rules = contract::validate_game_manifest(manifest.value());
    if (!rules.ok()) {
        return zorvek::fail(contract_error_to_launcher_error(std::move(rules).error()));
    }
    return std::move(manifest).value();
}

// All four fields are required, so a missing one fails read_record and no key is returned.
json::Result<DevPublicKey> deserialize_dev_public_key(json::Source& source) {
    DevPublicKey document;
    using json::Presence;
    const json::Field fields[] = {
        {"kind", Presence::Required, json::into(document.kind, json::read_string)},
        {"algorithm", Presence::Required, json::into(document.algorithm, json::read_string)},
        {"key_id", Presence::Required, json::into(document.key_id, json::read_string)},
        {"public_key_base64", Presence::Required, json::into(document.public_key_base64, json::read_string)},
    };
    ZORVEK_TRY(json::read_record(source, "DevPublicKey", fields));
    return document;
}

// Writes the same four keys that deserialize_dev_public_key requires, so a written document reads
// back.
void serialize_dev_public_key(json::Writer& writer, const DevPublicKey& document) {
    writer.begin_object();
    writer.key("kind");
    writer.string(document.kind);
    writer.key("algorithm");
    writer.string(document.algorithm);
    writer.key("key_id");
    writer.string(document.key_id);
    writer.key("public_key_base64");
    writer.string(document.public_key_base64);
    writer.end_object();
}

CoreResult<DevPublicKey> read_public_update_key(const std::filesystem::path& path) {
    // A key document is a few hundred bytes; the limit keeps a huge file or an endless device out.
    auto bytes = read_whole_file(path, contract::kMaxKeyDocumentBytes);
    // A read failure is reported as a filesystem error that names the path, with the reader's
    // message as the source.
    if (!bytes.ok()) {
        return zorvek::fail(with_source_message(
            new_launcher_error(ErrorKind::Filesystem, "Local filesystem operation failed.",
                               "failed to read public update key: " + display_path(path), false,
                               "signature.read_public_key"),
            std::move(bytes).error().message));
    }
    return parse_public_update_key(bytes.value());
}

// A File source is read from disk and a BuiltIn one is parsed from its text; Missing, and any kind
// not listed, falls out of the switch to the key error.
CoreResult<DevPublicKey> read_public_update_key(const PublicKeySource& source) {
    switch (source.kind()) {
    case PublicKeySource::Kind::File:
        return read_public_update_key(source.path());
    case PublicKeySource::Kind::BuiltIn:
        return parse_public_update_key(source.document());
    case PublicKeySource::Kind::Missing:
        break;
    }
    return zorvek::fail(new_launcher_error(ErrorKind::SignatureValidation, kKeyInvalid,
                                           "public update key is not built into this launcher", false,
                                           "signature.read_public_key"));
}

// The document checks run before any decoding: the algorithm must be ed25519, kind must equal the
// supported text exactly, and key_id must hold more than white space.
CoreResult<UpdateVerifyingKey> public_update_key_from_document(const DevPublicKey& document) {
    if (document.algorithm != "ed25519") {
        return zorvek::fail(key_error("public update key must use ed25519"));
    }
    if (document.kind != "DEVELOPMENT ONLY") {
        return zorvek::fail(key_error("public update key kind is not supported"));
    }
    if (trim_unicode_white_space(document.key_id).empty()) {
        return zorvek::fail(key_error("public update key id is empty"));
    }
    // Strict decoding. A key that decodes to 31 or 33 bytes is refused by the size check below,
    // which also guards to_bytes.
    auto decoded = decode_base64_strict(document.public_key_base64);
    if (!decoded.ok()) {
        return zorvek::fail(
            with_source_message(key_error("public update key is not valid base64"), std::move(decoded).error()));
    }
    if (decoded.value().size() != 32) {
        return zorvek::fail(key_error("public update key must be exactly 32 bytes"));
    }
    const auto bytes = to_bytes<32>(decoded.value());
    // Refuses 32 bytes that do not decode to a curve point.
    auto point = decode_ed25519_point(bytes);
    if (!point.ok()) {
        return zorvek::fail(
            with_source_message(key_error("public update key bytes are invalid"), std::move(point).error()));
    }
    // No real key has small order, while under one (an all-zero placeholder, the neutral element) a
    // signature with R the neutral element and s = 0 verifies any manifest.
    auto small_order = ed25519_point_has_small_order(point.value());
    if (!small_order.ok()) {
        return zorvek::fail(
            with_source_message(key_error("public update key bytes are invalid"), std::move(small_order).error()));
    }
    if (small_order.value()) {
        return zorvek::fail(with_source_message(key_error("public update key bytes are invalid"),
                                                "the point has small order and verifies forged signatures"));
    }
    // The key keeps both the raw bytes, which are passed to verify_ed25519, and the decoded point.
    return UpdateVerifyingKey(bytes, point.value());
}

// buffer is taken by value and filled with the canonical signing payload, so the bytes verified
// are those written from manifest.payload.
CoreResult<void> verify_manifest_signature(const contract::GameManifest& manifest, std::string_view detached_signature,
                                           const UpdateVerifyingKey& key, std::string buffer) {
    // The manifest's signature block must pass the contract rules before anything is decoded.
    auto rules = contract::validate_manifest_signature(manifest.signature);
    if (!rules.ok()) {
        return zorvek::fail(contract_error_to_launcher_error(std::move(rules).error()));
    }
    // Only the detached text is trimmed, so surrounding white space in the detached signature
    // passes, while the manifest's own field must match exactly.
    if (trim_unicode_white_space(detached_signature) != manifest.signature.signature) {
        return zorvek::fail(signature_error("detached signature does not match manifest signature field"));
    }
    // Decodes the manifest's field, which the comparison above has made equal to the trimmed
    // detached text.
    auto decoded = decode_base64_strict(manifest.signature.signature);
    if (!decoded.ok()) {
        return zorvek::fail(
            with_source_message(signature_error("manifest signature is not valid base64"), std::move(decoded).error()));
    }
    if (decoded.value().size() != 64) {
        return zorvek::fail(signature_error("manifest signature must be exactly 64 bytes"));
    }
    // Writes the payload into buffer; a failure to write it is turned into a launcher error like
    // any other contract error.
    if (auto payload = contract::write_canonical_signing_payload(manifest.payload, buffer); !payload.ok()) {
        return zorvek::fail(contract_error_to_launcher_error(std::move(payload).error()));
    }
    // A failed verification and an error raised inside verification both end as the same signature
    // error, with the cause as its source message.
    auto verified = verify_ed25519(key.bytes(), buffer, to_bytes<64>(decoded.value()));
    if (!verified.ok()) {
        return zorvek::fail(
            with_source_message(signature_error("Ed25519 verification failed"), std::move(verified).error()));
    }
    return {};
}

}  // namespace zorvek::core
