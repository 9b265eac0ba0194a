// keygen DIR [--key-id ID]: a new Ed25519 release key and its public update key document.
#include <iostream>
#include <system_error>

#include "publisher.hpp"
#include "signing_key.hpp"
#include "zorvek/core/base64.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::publisher {

Outcome run_keygen(const Options& options) {
    // The folder is the single positional word that main requires for keygen.
    const std::filesystem::path folder = options.positional.at(0);
    const auto private_path = folder / kPrivateKeyFile;
    const auto public_path = folder / kPublicKeyFile;
    std::error_code ec;
    // create_directories does not treat an existing folder as an error, so only a real creation
    // failure stops the run here.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return zorvek::fail("cannot create " + folder.string() + ": " + ec.message());
    }
    for (const auto& path : {private_path, public_path}) {
        // symlink_status inspects the path itself. A dangling link, or a file of any type,
        // therefore counts as existing and stops keygen before a key is generated.
        if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
            return zorvek::fail(path.string() + " already exists; keys are never replaced");
        }
    }

    auto key = SigningKey::generate();
    if (!key.ok()) {
        return std::move(key).failure();
    }
    const auto public_bytes = key->public_bytes();
    const std::string raw_public(public_bytes.begin(), public_bytes.end());
    const std::string* key_id_option = options.find("key-id");
    // Without --key-id, the id is "dev-" plus the first 16 hex digits of the SHA-256 of the raw
    // public key bytes. The same key therefore always gets the same default id.
    const std::string key_id = key_id_option ? *key_id_option : "dev-" + core::sha256_hex(raw_public).substr(0, 16);
    const core::DevPublicKey document{"DEVELOPMENT ONLY", "ed25519", key_id, core::encode_base64(raw_public)};
    // The launcher's own check of the document, so that a key id it would refuse is never written.
    auto checked = core::public_update_key_from_document(document);
    if (!checked.ok()) {
        return zorvek::fail(checked.error().diagnostic_message);
    }

    // The private key is written first. The public document follows, written through write_atomic.
    auto written = key->write_pem(private_path);
    if (!written.ok()) {
        return written;
    }
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    // The document is pretty JSON ending in a line feed.
    core::serialize_dev_public_key(writer, document);
    text.push_back('\n');
    auto stored = core::write_atomic(public_path, text);
    if (!stored.ok()) {
        return zorvek::fail(stored.error().diagnostic_message);
    }
    std::cout << "private key: " << private_path.string() << '\n'
              << "public update key: " << public_path.string() << '\n'
              << "key id: " << key_id << '\n';
    // An empty Outcome means success.
    return {};
}

}  // namespace zorvek::publisher
