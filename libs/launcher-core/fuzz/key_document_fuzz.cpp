// libFuzzer target for the public update key document: read as a whole document (size-capped by the file
// read in production), checked into an update key (base64, length, curve point, small order) and, when it
// is accepted, used to verify a signature, which a key made from outside bytes must never let pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zorvek/core/trust.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

using namespace zorvek;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto document = json::read_document(bytes, core::deserialize_dev_public_key);
    if (!document.ok()) {
        require(!document.error().message.empty());
        return 0;
    }
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    core::serialize_dev_public_key(writer, document.value());
    const auto again = json::read_document(text, core::deserialize_dev_public_key);
    require(again.ok());
    require(again.value().public_key_base64 == document.value().public_key_base64);

    const auto key = core::public_update_key_from_document(document.value());
    if (!key.ok()) {
        require(key.error().kind == core::ErrorKind::SignatureValidation);
        return 0;
    }
    // R = the neutral element and s = 0 verify only under a key whose order divides the message's k, which
    // for an accepted key (no small order) never happens in practice; under a small-order key it would.
    core::Ed25519SignatureBytes forged{};
    forged[0] = 0x01;
    require(!core::verify_ed25519(key.value().bytes(), bytes, forged).ok());
    return 0;
}
