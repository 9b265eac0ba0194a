#pragma once

#include <string>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/game_manifest.hpp"

namespace zorvek::contract {

// The exact bytes that a manifest signature covers: compact JSON of the eleven payload members in
// declared order, computed from the parsed values (so independent of the received document's white
// space, member order, escapes, unknown members, digest case and time form) and without the signature
// block. Whatever signs a manifest signs these bytes.
ContractResult<std::string> canonical_signing_payload(const GameManifestPayload& payload);

}  // namespace zorvek::contract
