/*
 * Checks the header helpers: case-insensitive lookup where the first match wins, and
 * Content-Length accepted only as plain decimal digits that fit 64 bits.
 */
#include "zorvek/http/message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorvek::http {
namespace {

TEST(HttpMessage, FindHeaderTakesTheFirstFieldOfThatNameInAnyCase) {
    // The two fields differ only in case, so "X-TWICE" must find the first. "X-Twic" shows that a
    // prefix does not match.
    const Headers headers = {{"Content-Type", "a"}, {"X-Twice", "first"}, {"x-twice", "second"}};
    EXPECT_EQ(find_header(headers, "content-type"), "a");
    EXPECT_EQ(find_header(headers, "X-TWICE"), "first");
    EXPECT_EQ(find_header(headers, "X-Twic"), std::nullopt);
}

TEST(HttpMessage, DeclaredContentLengthIsAPlainDecimalThatFits64Bits) {
    const struct {
        std::optional<std::string> value;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"+12", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The Date field comes first, so the search has to pass over another name.
        Headers headers = {{"Date", "x"}};
        if (c.value) {
            headers.push_back({"Content-Length", *c.value});
            // The second Content-Length of 7 is never the result, which shows that only the first
            // field is read.
            headers.push_back({"Content-Length", "7"});
        }
        EXPECT_EQ(declared_content_length(headers), c.expected) << c.value.value_or("(absent)");
    }
}

}  // namespace
}  // namespace zorvek::http
