#pragma once

// An Ed25519 key pair made by OpenSSL when a test runs; no key is ever stored in the repository.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zorvek/core/openssl_handles.hpp"

namespace zorvek::test {

class TestSigningKey {
public:
    TestSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
        if (!key_) {
            throw std::runtime_error("Ed25519 key generation failed");
        }
    }

    std::array<std::uint8_t, 32> public_bytes() const {
        std::array<std::uint8_t, 32> out{};
        std::size_t length = out.size();
        if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &length) != 1 || length != out.size()) {
            throw std::runtime_error("raw public key unavailable");
        }
        return out;
    }

    std::array<std::uint8_t, 64> sign(std::string_view message) const {
        core::openssl::MdContext ctx(EVP_MD_CTX_new());
        std::array<std::uint8_t, 64> out{};
        std::size_t length = out.size();
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), out.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1 ||
            length != out.size()) {
            throw std::runtime_error("Ed25519 signing failed");
        }
        return out;
    }

private:
    core::openssl::Pkey key_;
};

inline std::string as_text(const auto& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes from a hexadecimal text; throws on a malformed text (test data only).
inline std::string from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("odd hex length");
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("bad hex digit");
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    }
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> to_array(std::string_view bytes) {
    if (bytes.size() != N) {
        throw std::invalid_argument("wrong byte count");
    }
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = static_cast<std::uint8_t>(bytes[i]);
    }
    return out;
}

// s + L, the group order added to the scalar half of a signature: the equation still holds, but the
// encoding is not canonical and must be refused.
inline std::array<std::uint8_t, 64> with_s_plus_group_order(std::array<std::uint8_t, 64> signature) {
    static const std::string order =
        from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");  // L, little-endian
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + static_cast<unsigned char>(order[i]) + carry;
        signature[32 + i] = static_cast<std::uint8_t>(sum & 0xFF);
        carry = sum >> 8;
    }
    return signature;
}

}  // namespace zorvek::test
