#pragma once

// Owning handles for OpenSSL objects, each released by OpenSSL's own free function, and the text of
// OpenSSL's error queue for messages.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace zorvek::core::openssl {

// Calls `Free` on the object a handle owns.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* object) const noexcept {
        Free(object);
    }
};

using Pkey = std::unique_ptr<EVP_PKEY, Deleter<&EVP_PKEY_free>>;
using Md = std::unique_ptr<EVP_MD, Deleter<&EVP_MD_free>>;
using MdContext = std::unique_ptr<EVP_MD_CTX, Deleter<&EVP_MD_CTX_free>>;
using BigNum = std::unique_ptr<BIGNUM, Deleter<&BN_free>>;
using BigNumContext = std::unique_ptr<BN_CTX, Deleter<&BN_CTX_free>>;
using Bio = std::unique_ptr<BIO, Deleter<&BIO_free>>;

// `step`, followed by ": " and OpenSSL's text for the oldest queued error when there is one. The
// queue is left empty either way. The texts name the failed step, never key material.
std::string take_error_text(std::string_view step);

}  // namespace zorvek::core::openssl
