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

// The same bytes written into `out`, which is emptied first and keeps the room it had: a buffer that is
// no longer needed (the received document, once parsed) takes the text without new memory. An empty
// buffer is sized once from the payload.
ContractResult<void> write_canonical_signing_payload(const GameManifestPayload& payload, std::string& out);

}  // namespace zorvek::contract
