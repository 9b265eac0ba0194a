#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"
#include "zorvek/core/openssl_handles.hpp"

namespace zorvek::publisher {

// The Ed25519 private key that signs releases. Its bytes stay inside OpenSSL: they are written only to
// the key's own file (mode 0600) and never to standard output, a log or an error text.
class SigningKey {
public:
    static zorvek::Result<SigningKey, std::string> generate();
    // Reads a PEM private key file and requires it to be an Ed25519 key.
    static zorvek::Result<SigningKey, std::string> load_pem(const std::filesystem::path& path);

    // Creates `path` (refusing to replace an existing file) with mode 0600 and writes the PEM form.
    zorvek::Result<void, std::string> write_pem(const std::filesystem::path& path) const;

    std::array<std::uint8_t, 32> public_bytes() const;
    // The 64-byte pure Ed25519 signature of `message`.
    zorvek::Result<std::string, std::string> sign(std::string_view message) const;

private:
    explicit SigningKey(EVP_PKEY* key) : key_(key) {}
    core::openssl::Pkey key_;
};

}  // namespace zorvek::publisher
