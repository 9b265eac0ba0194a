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
    std::string out;
    ZORVEK_TRY(write_canonical_signing_payload(payload, out));
    return out;
}

ContractResult<void> write_canonical_signing_payload(const GameManifestPayload& payload, std::string& out) {
    // Writing into memory has no failure of its own, so the "contract value could not be serialized"
    // error of the interface is never produced here.
    out.clear();
    // Sized once for the whole text: growing it entry by entry copies it again at every growth. A buffer
    // that already has room is used as it is (the estimate is generous, and a document's own bytes,
    // white space and all, are rarely fewer than its compact form); it grows only if the text needs more.
    if (out.capacity() == 0) {
        out.reserve(canonical_size_estimate(payload));
    }
    json::Writer writer(out, json::Layout::Compact);
    writer.begin_object();
    write_manifest_payload_members(writer, payload);
    writer.end_object();
    return {};
}

}  // namespace zorvek::contract
