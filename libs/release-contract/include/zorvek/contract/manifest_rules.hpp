#pragma once

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/game_manifest.hpp"

namespace zorvek::contract {

// The largest size of one managed file: 1 TiB.
inline constexpr std::uint64_t kMaxManagedFileSize = std::uint64_t{1} << 40;

// The body rules, then (only when they pass) the signature block rules; the first failure.
zorvek::Result<void, ContractError> validate_game_manifest(const GameManifest& manifest);

// What the value types cannot see: schema version, product, base URL, at least one file, per file the
// size limit, the path rule on relative_url, unique paths and the size sum, then the total and the
// presence of the executable.
zorvek::Result<void, ContractError> validate_manifest_body(const GameManifestPayload& payload);

// Algorithm "ed25519", an unpadded signature text of at least 16 bytes, no secret material in the
// signature or key id. Fails with InvalidSignature; the signature text is not decoded here.
zorvek::Result<void, ContractError> validate_manifest_signature(const ManifestSignature& signature);

}  // namespace zorvek::contract
