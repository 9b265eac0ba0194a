/*
 * Checks a signed game manifest before use. validate_game_manifest runs the body rules and, only
 * if they pass, the signature rules, and it returns the first failure. The body check walks the
 * file list once, tracking the paths seen, a running size total and whether the executable is
 * listed. It then compares that total with the declared one. Each file's location is checked as
 * written and again after percent decoding.
 */
#include "zorvek/contract/manifest_rules.hpp"

#include <limits>
#include <string_view>
#include <unordered_set>

#include "zorvek/common/text.hpp"
#include "zorvek/contract/text_rules.hpp"
#include "zorvek/url/percent_decode.hpp"

namespace zorvek::contract {

namespace {

zorvek::Failure<ContractError> refuse(ContractErrorCode code, std::string message) {
    return zorvek::fail(ContractError{code, std::move(message)});
}

// The path rule on a file's location, as written and as the server will read it: percent-decoded, where
// "%2e%2e/x" is "../x" and "a%2f..%2f..%2fx" climbs out of the release's folder.
zorvek::Result<void, ContractError> validate_relative_url(std::string_view relative_url) {
    ZORVEK_TRY(validate_relative_path(relative_url));
    // Without a percent sign, decoding would change nothing, so the second check is skipped.
    if (relative_url.find('%') == std::string_view::npos) {
        return {};
    }
    return validate_relative_path(url::percent_decode(relative_url));
}

}  // namespace

zorvek::Result<void, ContractError> validate_game_manifest(const GameManifest& manifest) {
    ZORVEK_TRY(validate_manifest_body(manifest.payload));
    return validate_manifest_signature(manifest.signature);
}

zorvek::Result<void, ContractError> validate_manifest_body(const GameManifestPayload& payload) {
    // The checks run in this order, so a manifest with several faults reports only the first one
    // met.
    if (payload.manifest_version != 1) {
        return refuse(ContractErrorCode::UnsupportedSchema, "manifest_version is not supported");
    }
    if (payload.product != Product::Game) {
        return refuse(ContractErrorCode::InvalidManifest, "game manifest product must be zorvek-online-game");
    }
    ZORVEK_TRY(validate_http_url(payload.base_url, "base_url"));
    if (payload.files.empty()) {
        return refuse(ContractErrorCode::InvalidManifest, "game manifest must contain at least one file");
    }
    // The views point into the manifest's own path strings, so the set is only usable while
    // payload lives.
    std::unordered_set<std::string_view> seen_paths;
    seen_paths.reserve(payload.files.size());
    std::uint64_t sum = 0;
    bool executable_found = false;
    for (const auto& file : payload.files) {
        if (file.size_bytes > kMaxManagedFileSize) {
            return refuse(ContractErrorCode::InvalidManifest, "managed file size is above the Phase 1 safety limit");
        }
        ZORVEK_TRY(validate_relative_url(file.relative_url));
        // insert gives false in .second when the path is already present, which rejects its second
        // occurrence.
        if (!seen_paths.insert(file.path.as_str()).second) {
            return refuse(ContractErrorCode::InvalidManifest, "game manifest contains duplicate file paths");
        }
        // Checking against the room left before adding keeps sum from wrapping: with sum at max -
        // 10, a file of 11 bytes is refused.
        if (file.size_bytes > std::numeric_limits<std::uint64_t>::max() - sum) {
            return refuse(ContractErrorCode::InvalidManifest, "total file size overflowed");
        }
        sum += file.size_bytes;
        if (file.path.as_str() == payload.executable_path.as_str()) {
            executable_found = true;
        }
    }
    // The declared total must equal the exact sum; files of 100 and 50 bytes must declare 150.
    if (sum != payload.total_size_bytes) {
        return refuse(ContractErrorCode::InvalidManifest, "total_size_bytes does not match the sum of manifest files");
    }
    if (!executable_found) {
        return refuse(ContractErrorCode::GameExecutableMissing, "executable_path is not present in manifest files");
    }
    return {};
}

zorvek::Result<void, ContractError> validate_manifest_signature(const ManifestSignature& signature) {
    if (signature.algorithm != "ed25519") {
        return refuse(ContractErrorCode::InvalidSignature, "manifest signature algorithm must be ed25519");
    }
    // The signature text must equal its trimmed form and be at least 16 bytes long.
    if (trim_unicode_white_space(signature.signature) != signature.signature || signature.signature.size() < 16) {
        return refuse(ContractErrorCode::InvalidSignature, "manifest signature must be present and unpadded");
    }
    // key_id is optional and is scanned only when present.
    if (contains_secret_material(signature.signature) ||
        (signature.key_id && contains_secret_material(*signature.key_id))) {
        return refuse(ContractErrorCode::InvalidSignature, "signature metadata must not contain private key material");
    }
    return {};
}

}  // namespace zorvek::contract
