#include "zorvek/core/openssl_handles.hpp"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <array>

namespace zorvek::core::openssl {
namespace {

TEST(OpenSslErrorText, AddsTheQueuedErrorAndEmptiesTheQueue) {
    ERR_clear_error();
    EXPECT_EQ(take_error_text("nothing queued"), "nothing queued");

    // An Ed25519 public key must be 32 bytes; the refused import queues an error.
    const std::array<unsigned char, 5> short_key{};
    const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, short_key.data(), short_key.size()));
    ASSERT_EQ(key, nullptr);
    ASSERT_NE(ERR_peek_error(), 0UL);
    const std::string text = take_error_text("import failed");
    EXPECT_EQ(text.rfind("import failed: error:", 0), 0U) << text;
    EXPECT_EQ(ERR_peek_error(), 0UL) << "the queue is empty afterwards";
}

}  // namespace
}  // namespace zorvek::core::openssl
