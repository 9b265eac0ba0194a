/*
 * Gives backend tests one call that checks every compared part of a launcher error, plus a
 * shortcut for the configuration errors the URL checks raise.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "zorvek/core/error.hpp"

namespace zorvek::backend {

// The parts of a backend client error that tests compare.
struct ExpectedError {
    core::ErrorKind kind;
    std::string_view user_message;
    std::string_view diagnostic;
    std::string_view operation;
    // Defaults to false, the value every configuration error is expected to carry.
    bool retryable = false;
};

inline void expect_error(const core::LauncherError& error, const ExpectedError& expected) {
    EXPECT_EQ(core::error_kind_code(error.kind), core::error_kind_code(expected.kind));
    EXPECT_EQ(error.user_message, expected.user_message);
    EXPECT_EQ(error.diagnostic_message, expected.diagnostic);
    EXPECT_EQ(error.operation, expected.operation);
    EXPECT_EQ(error.retryable, expected.retryable);
}

// CONFIGURATION "Configuração local inválida.", not retryable.
inline ExpectedError configuration(std::string_view diagnostic, std::string_view operation) {
    // Every configuration error shares one user message; only the diagnostic and the operation
    // vary.
    return {core::ErrorKind::Configuration, "Configuração local inválida.", diagnostic, operation, false};
}

}  // namespace zorvek::backend
