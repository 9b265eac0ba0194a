#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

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
    struct Free {
        void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
    };
    explicit SigningKey(EVP_PKEY* key) : key_(key) {}
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace zorvek::publisher
