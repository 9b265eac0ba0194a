/*
 * Checks that copies of a CancellationToken share one flag: a cancel made through one copy on
 * another thread is seen by a different copy, ensure_not_cancelled then returns a retryable
 * UpdatePlanning error carrying the operation name it was given, and a reset through one copy
 * clears the flag for the other.
 */
#include "zorvek/update/cancellation_token.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace zorvek::update {
namespace {

TEST(CancellationToken, CopiesShareOneFlagAcrossThreads) {
    const CancellationToken service;
    const CancellationToken downloader = service;
    EXPECT_TRUE(ensure_not_cancelled(downloader, "download.cancel").ok());

    // The lambda captures its own copy of the token, so the cancel it makes on this thread must
    // reach downloader below.
    std::thread canceller([copy = service] { EXPECT_FALSE(copy.cancel()); });
    canceller.join();

    const auto refused = ensure_not_cancelled(downloader, "download.cancel");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::UpdatePlanning);
    EXPECT_EQ(refused.error().user_message, "Update operation was cancelled.");
    // The last word names the token, so redaction replaces it.
    EXPECT_EQ(refused.error().diagnostic_message, "operation cancelled through cancellation [REDACTED]");
    EXPECT_TRUE(refused.error().retryable);
    EXPECT_EQ(refused.error().operation, "download.cancel");

    // The reset goes through the service copy, yet downloader must read the flag as clear.
    EXPECT_TRUE(service.reset());
    EXPECT_FALSE(downloader.is_cancelled());
}

}  // namespace
}  // namespace zorvek::update
