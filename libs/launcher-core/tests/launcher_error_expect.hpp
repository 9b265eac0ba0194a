#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "zorvek/core/error.hpp"

namespace zorvek::core {

// Checks an error of the core's local operations, none of which is retryable or has an event id.
inline void expect_launcher_error(const LauncherError& error, ErrorKind kind, std::string_view user_message,
                                  std::string_view diagnostic, std::string_view operation) {
    EXPECT_EQ(error.kind, kind);
    EXPECT_EQ(error.user_message, user_message);
    EXPECT_EQ(error.diagnostic_message, diagnostic);
    EXPECT_EQ(error.operation, operation);
    EXPECT_FALSE(error.retryable);
    EXPECT_FALSE(error.event_id.has_value());
}

}  // namespace zorvek::core
