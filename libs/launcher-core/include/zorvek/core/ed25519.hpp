#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::core {

using Ed25519PublicKeyBytes = std::array<std::uint8_t, 32>;
using Ed25519SignatureBytes = std::array<std::uint8_t, 64>;

// An affine point of the Ed25519 curve, each coordinate 32 bytes little-endian and below p = 2^255 - 19.
struct Ed25519Point {
    std::array<std::uint8_t, 32> x{};
    std::array<std::uint8_t, 32> y{};

    friend bool operator==(const Ed25519Point&, const Ed25519Point&) = default;
};

// Decodes 32 bytes as an encoded curve point: y is the low 255 bits read little-endian and taken modulo
// p, x is recovered from -x^2 + y^2 = 1 + d x^2 y^2 and given the sign of the top bit. Fails with the
// decoder's text when no x exists for that y. OpenSSL does not make this check when it imports a raw
// public key, so every key from outside passes here first.
zorvek::Result<Ed25519Point, std::string> decode_ed25519_point(const Ed25519PublicKeyBytes& encoded);

// Whether the point's order divides the cofactor 8: the neutral element and the seven other points of
// small order. Such a point is never a real public key, and under one a signature with R the neutral
// element and s = 0 verifies every message. Fails only when the arithmetic cannot be performed.
zorvek::Result<bool, std::string> ed25519_point_has_small_order(const Ed25519Point& point);

// Pure Ed25519 (no context, no pre-hash) by OpenSSL: s must be below the group order, and [s]B - [k]A
// must encode to exactly the bytes of R. Fails with the verifier's text.
zorvek::Result<void, std::string> verify_ed25519(const Ed25519PublicKeyBytes& public_key, std::string_view message,
                                                 const Ed25519SignatureBytes& signature);

}  // namespace zorvek::core
