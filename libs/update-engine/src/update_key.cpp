/*
 * Reads the configured public key document and turns it into a verifying key, then uses that key
 * to check a manifest's detached signature. The key is read again on every call.
 */
#include "zorvek/update/update_key.hpp"

#include <utility>

namespace zorvek::update {

core::CoreResult<core::UpdateVerifyingKey> configured_update_key(const UpdateService& service) {
    auto document = core::read_public_update_key(service.config().public_key);
    if (!document.ok()) {
        return std::move(document).failure();
    }
    return core::public_update_key_from_document(document.value());
}

// `buffer` is passed through unchanged to `verify_manifest_signature`. A key failure returns
// before any verifying is done.
core::CoreResult<void> verify_with_configured_key(const UpdateService& service, const contract::GameManifest& manifest,
                                                  std::string_view detached_signature, std::string buffer) {
    auto key = configured_update_key(service);
    if (!key.ok()) {
        return std::move(key).failure();
    }
    return core::verify_manifest_signature(manifest, detached_signature, key.value(), std::move(buffer));
}

}  // namespace zorvek::update
