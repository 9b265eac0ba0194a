#include "zorvek/contract/canonical_payload.hpp"

#include "zorvek/json/writer.hpp"

namespace zorvek::contract {

namespace {

// At least the compact text of `payload` when nothing in it needs escaping: beside its path and URL, an
// entry's member names, punctuation, numbers and two digests take less than 320 bytes.
std::size_t canonical_size_estimate(const GameManifestPayload& payload) {
    std::size_t size = 1024 + payload.base_url.size() + payload.executable_path.as_str().size();
    for (const auto& file : payload.files) {
        size += 320 + file.path.as_str().size() + file.relative_url.size();
    }
    return size;
}

}  // namespace

ContractResult<std::string> canonical_signing_payload(const GameManifestPayload& payload) {
    // Writing into memory has no failure of its own, so the "contract value could not be serialized"
    // error of the interface is never produced here.
    std::string out;
    // Sized once for the whole text: growing it entry by entry copies it again at every growth.
    out.reserve(canonical_size_estimate(payload));
    json::Writer writer(out, json::Layout::Compact);
    writer.begin_object();
    write_manifest_payload_members(writer, payload);
    writer.end_object();
    return out;
}

}  // namespace zorvek::contract
