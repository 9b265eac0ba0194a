#pragma once

// The public update key of the configured key document, read afresh for each verification.

#include <string>
#include <string_view>

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// Reads the document at the configured public_key_path and makes the Ed25519 verifying key of it.
core::CoreResult<core::UpdateVerifyingKey> configured_update_key(const UpdateService& service);

// The manifest's signature checked against the detached text under the configured key; `buffer` is
// memory the check may write the signed bytes into (see core::verify_manifest_signature).
core::CoreResult<void> verify_with_configured_key(const UpdateService& service, const contract::GameManifest& manifest,
                                                  std::string_view detached_signature, std::string buffer = {});

}  // namespace zorvek::update
