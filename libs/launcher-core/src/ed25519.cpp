/*
 * Checks Ed25519 public keys and signatures with OpenSSL. decode_ed25519_point rebuilds the affine
 * (x, y) of a 32-byte encoding by solving the curve equation for x. ed25519_point_has_small_order
 * doubles that point three times to see whether it lands on the neutral element, and
 * verify_ed25519 hands key, message and signature to OpenSSL's one-shot verifier. The two point
 * functions each build a fresh Curve helper, signal any OpenSSL failure by throwing Failed, and
 * catch it to turn it into error text. A point off the curve or a signature that does not match is
 * a plain failure with fixed text.
 */
#include "zorvek/core/ed25519.hpp"

#include <openssl/err.h>

#include "zorvek/core/openssl_handles.hpp"

namespace zorvek::core {

namespace {

using openssl::BigNum;
using openssl::BigNumContext;
using openssl::MdContext;
using openssl::Pkey;

// Empty exception type: every helper throws it on an OpenSSL failure, and each point function
// catches it at its outer try.
struct Failed {};

BigNum new_bn() {
    BigNum value(BN_new());
    if (!value) {
        throw Failed{};
    }
    return value;
}

void check(int status) {
    if (status != 1) {
        throw Failed{};
    }
}

// 32 little-endian bytes as a big number.
BigNum from_little_endian(const std::array<std::uint8_t, 32>& bytes) {
    BigNum value(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!value) {
        throw Failed{};
    }
    return value;
}

// Writes exactly 32 little-endian bytes, zero-padded; a value needing more than 32 bytes fails the
// length check and throws.
std::array<std::uint8_t, 32> to_little_endian(const BIGNUM* value) {
    std::array<std::uint8_t, 32> bytes{};
    if (BN_bn2lebinpad(value, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
        throw Failed{};
    }
    return bytes;
}

// The curve's field and constant: p = 2^255 - 19 and d = -121665 / 121666 mod p, with a context for the
// arithmetic. Every failure throws Failed.
struct Curve {
    BigNumContext ctx{BN_CTX_new()};
    BigNum p = new_bn();
    BigNum d = new_bn();

    Curve() {
        if (!ctx) {
            throw Failed{};
        }
        // Sets bit 255 of a fresh zero value, then subtracts 19 to give p.
        check(BN_set_bit(p.get(), 255));
        check(BN_sub_word(p.get(), 19));
        BigNum denominator = new_bn();
        check(BN_set_word(denominator.get(), 121666));
        if (BN_mod_inverse(d.get(), denominator.get(), p.get(), ctx.get()) == nullptr) {
            throw Failed{};
        }
        // d is built as 121665 times the inverse of 121666, reduced into [0, p), then negated as p
        // minus that value.
        check(BN_mul_word(d.get(), 121665));
        check(BN_nnmod(d.get(), d.get(), p.get(), ctx.get()));
        check(BN_sub(d.get(), p.get(), d.get()));
    }

    // numerator / denominator mod p; the denominators of the curve's formulas are never zero.
    BigNum divide(const BIGNUM* numerator, const BIGNUM* denominator) {
        BigNum inverse = new_bn();
        if (BN_mod_inverse(inverse.get(), denominator, p.get(), ctx.get()) == nullptr) {
            throw Failed{};
        }
        BigNum result = new_bn();
        check(BN_mod_mul(result.get(), numerator, inverse.get(), p.get(), ctx.get()));
        return result;
    }

    // 2P by the unified addition law of -x^2 + y^2 = 1 + d x^2 y^2, which is complete because d is not a
    // square: x' = 2xy / (1 + d x^2 y^2), y' = (y^2 + x^2) / (1 - d x^2 y^2).
    void double_point(BigNum& x, BigNum& y) {
        BigNum xy = new_bn();
        check(BN_mod_mul(xy.get(), x.get(), y.get(), p.get(), ctx.get()));
        BigNum two_xy = new_bn();
        check(BN_mod_add(two_xy.get(), xy.get(), xy.get(), p.get(), ctx.get()));
        BigNum dxxyy = new_bn();
        check(BN_mod_sqr(dxxyy.get(), xy.get(), p.get(), ctx.get()));
        check(BN_mod_mul(dxxyy.get(), dxxyy.get(), d.get(), p.get(), ctx.get()));
        BigNum one = new_bn();
        check(BN_one(one.get()));
        BigNum plus = new_bn();
        check(BN_mod_add(plus.get(), one.get(), dxxyy.get(), p.get(), ctx.get()));
        BigNum minus = new_bn();
        check(BN_mod_sub(minus.get(), one.get(), dxxyy.get(), p.get(), ctx.get()));
        BigNum xx = new_bn();
        check(BN_mod_sqr(xx.get(), x.get(), p.get(), ctx.get()));
        BigNum yy = new_bn();
        check(BN_mod_sqr(yy.get(), y.get(), p.get(), ctx.get()));
        BigNum sum = new_bn();
        check(BN_mod_add(sum.get(), yy.get(), xx.get(), p.get(), ctx.get()));
        // All intermediates come from the old x and y before either is overwritten, so assigning x
        // before y is harmless.
        x = divide(two_xy.get(), plus.get());
        y = divide(sum.get(), minus.get());
    }
};

}  // namespace

zorvek::Result<Ed25519Point, std::string> decode_ed25519_point(const Ed25519PublicKeyBytes& encoded) {
    try {
        Curve curve;
        BigNumContext& ctx = curve.ctx;
        const BigNum& p = curve.p;
        const BigNum& d = curve.d;

        std::array<std::uint8_t, 32> y_bytes = encoded;
        // The top bit of the last byte carries the sign of x; the remaining 255 bits are y,
        // reduced mod p.
        const bool x_negative = (y_bytes[31] & 0x80) != 0;
        y_bytes[31] &= 0x7F;
        BigNum y = from_little_endian(y_bytes);
        check(BN_nnmod(y.get(), y.get(), p.get(), ctx.get()));

        // x^2 = (y^2 - 1) / (d y^2 + 1); the denominator is never zero because d is not a square.
        BigNum y2 = new_bn();
        check(BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()));
        BigNum u = new_bn();
        BigNum one = new_bn();
        check(BN_one(one.get()));
        // u = y^2 - 1 and v = d y^2 + 1, both mod p.
        check(BN_mod_sub(u.get(), y2.get(), one.get(), p.get(), ctx.get()));
        BigNum v = new_bn();
        check(BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()));
        check(BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get()));
        BigNum v_inverse = new_bn();
        if (BN_mod_inverse(v_inverse.get(), v.get(), p.get(), ctx.get()) == nullptr) {
            throw Failed{};
        }
        BigNum x2 = new_bn();
        check(BN_mod_mul(x2.get(), u.get(), v_inverse.get(), p.get(), ctx.get()));

        BigNum x = new_bn();
        // When x^2 is zero, x stays zero and the sign bit is not consulted.
        if (!BN_is_zero(x2.get())) {
            // Euler's criterion first, so that BN_mod_sqrt only ever sees a square.
            BigNum exponent = new_bn();
            // exponent = (p - 1) / 2; x2 raised to it is 1 exactly when x2 is a nonzero square mod
            // p.
            check(BN_sub(exponent.get(), p.get(), one.get()));
            check(BN_rshift1(exponent.get(), exponent.get()));
            BigNum legendre = new_bn();
            check(BN_mod_exp(legendre.get(), x2.get(), exponent.get(), p.get(), ctx.get()));
            if (!BN_is_one(legendre.get())) {
                // This rejection is an expected outcome, so the OpenSSL error queue is emptied and
                // only the fixed text is returned.
                ERR_clear_error();
                return zorvek::fail(std::string("32 bytes do not decode to an Ed25519 curve point"));
            }
            if (BN_mod_sqrt(x.get(), x2.get(), p.get(), ctx.get()) == nullptr) {
                throw Failed{};
            }
            // Of the two roots x and p - x, one is odd and one even because p is odd; the odd one
            // is kept when the sign bit is set.
            if (BN_is_odd(x.get()) != static_cast<int>(x_negative)) {
                check(BN_sub(x.get(), p.get(), x.get()));
            }
        }
        return Ed25519Point{to_little_endian(x.get()), to_little_endian(y.get())};
    } catch (const Failed&) {
        return zorvek::fail(openssl::take_error_text("Ed25519 point arithmetic failed"));
    }
}

zorvek::Result<bool, std::string> ed25519_point_has_small_order(const Ed25519Point& point) {
    try {
        Curve curve;
        BigNum x = from_little_endian(point.x);
        BigNum y = from_little_endian(point.y);
        // Three successive doublings give [8]P.
        for (int i = 0; i < 3; ++i) {
            curve.double_point(x, y);
        }
        // [8]P is the neutral element (0, 1) exactly for the eight points whose order divides 8.
        return BN_is_zero(x.get()) && BN_is_one(y.get());
    } catch (const Failed&) {
        return zorvek::fail(openssl::take_error_text("Ed25519 point arithmetic failed"));
    }
}

zorvek::Result<void, std::string> verify_ed25519(const Ed25519PublicKeyBytes& public_key, std::string_view message,
                                                 const Ed25519SignatureBytes& signature) {
    // The raw 32-byte key is imported directly as an Ed25519 key; no point decoding or small-order
    // check happens here.
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    if (!key) {
        return zorvek::fail(openssl::take_error_text("Ed25519 public key could not be imported"));
    }
    MdContext ctx(EVP_MD_CTX_new());
    // Ed25519 is one-shot, so no digest is named and the whole message goes to a single
    // EVP_DigestVerify call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return zorvek::fail(openssl::take_error_text("Ed25519 verifier could not be set up"));
    }
    const int status = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                                        reinterpret_cast<const unsigned char*>(message.data()), message.size());
    if (status == 1) {
        return {};
    }
    // Status 0 means a signature that does not match; any other status besides 1 is a failure of
    // the verifier itself, reported with OpenSSL's error text.
    if (status == 0) {
        ERR_clear_error();
        return zorvek::fail(std::string("signature does not verify under the public key"));
    }
    return zorvek::fail(openssl::take_error_text("Ed25519 verification could not be performed"));
}

}  // namespace zorvek::core
