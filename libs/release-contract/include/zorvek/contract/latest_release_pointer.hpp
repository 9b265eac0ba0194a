#pragma once

#include <optional>
#include <string>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/release_enums.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::contract {

// The update server's game/latest.json: the current release, where its manifest lies, the SHA-256 of
// the manifest's bytes and a copy of its signature block.
struct LatestReleasePointer {
    Product product = Product::Game;
    UpdateChannel channel = UpdateChannel::Stable;
    SemanticVersion latest_version;
    std::string manifest_url;
    Sha256Hex manifest_sha256;
    ManifestSignature signature;
    UtcTimestamp published_at_utc;
    std::optional<SemanticVersion> minimum_launcher_version;
    std::optional<std::string> notes_url;

    friend bool operator==(const LatestReleasePointer&, const LatestReleasePointer&) = default;
};

// Reads a pointer as an object (any member order, unknown members skipped) or as the array of its nine
// values.
json::Result<LatestReleasePointer> deserialize_latest_release_pointer(json::Source& source);

// manifest_url, then notes_url when present, under the http(s) URL rule; then the signature block rules.
zorvek::Result<void, ContractError> validate_release_pointer(const LatestReleasePointer& pointer);

// Writes the pointer as one JSON object, every member in declared order, absent values as null. The
// launcher never writes one; the release publisher does.
void serialize_latest_release_pointer(json::Writer& writer, const LatestReleasePointer& pointer);

}  // namespace zorvek::contract
