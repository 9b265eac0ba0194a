#include "zorvek/contract/canonical_payload.hpp"

#include "zorvek/json/writer.hpp"

namespace zorvek::contract {

ContractResult<std::string> canonical_signing_payload(const GameManifestPayload& payload) {
    // Writing into memory has no failure of its own, so the "contract value could not be serialized"
    // error of the interface is never produced here.
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    writer.begin_object();
    write_manifest_payload_members(writer, payload);
    writer.end_object();
    return out;
}

}  // namespace zorvek::contract
