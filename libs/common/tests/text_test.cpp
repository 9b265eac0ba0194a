/*
 * Checks is_valid_utf8 against a table of byte strings. The valid ones sit at the lowest and
 * highest code point of each encoded length and just around the surrogates. Each invalid one
 * breaks exactly one rule the header lists, including cuts at the very end.
 */
#include "zorvek/common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvek {
namespace {

TEST(IsValidUtf8, AcceptsWholeCharactersAndRefusesEveryBrokenForm) {
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    };
    // Valid and broken forms are paired at the same bounds, so an off-by-one in any range check
    // makes one of them fail.
    const Case cases[] = {
        {"", true, "empty text"},
        {"plain ASCII", true, "ASCII"},
        {std::string("a\0b", 3), true, "NUL is a character"},
        {"\xC2\x80\xDF\xBF", true, "two-byte bounds U+0080 and U+07FF"},
        {"\xE0\xA0\x80\xEF\xBF\xBF", true, "three-byte bounds U+0800 and U+FFFF"},
        {"\xED\x9F\xBF\xEE\x80\x80", true, "U+D7FF and U+E000 around the surrogates"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true, "four-byte bounds U+10000 and U+10FFFF"},
        {"caf\xC3\xA9 \xE2\x98\x83", true, "mixed text"},
        {"\x80", false, "lone continuation byte"},
        {"a\xBF", false, "continuation byte after ASCII"},
        {"\xC0\xAF", false, "overlong two-byte form"},
        {"\xC1\xBF", false, "overlong two-byte form of U+007F"},
        {"\xE0\x9F\xBF", false, "overlong three-byte form"},
        {"\xF0\x8F\xBF\xBF", false, "overlong four-byte form"},
        {"\xED\xA0\x80", false, "high surrogate U+D800"},
        {"\xED\xBF\xBF", false, "low surrogate U+DFFF"},
        {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xF5\x80\x80\x80", false, "lead byte F5"},
        {"\xFF", false, "byte FF"},
        {"\xC3", false, "two-byte sequence cut at the end"},
        {"\xE2\x98", false, "three-byte sequence cut at the end"},
        {"\xF0\x9F\x98", false, "four-byte sequence cut at the end"},
        {"\xE2\x98z", false, "ASCII where a continuation byte belongs"},
        {"ok\xC3\xA9\xC3", false, "valid text then a cut sequence"},
    };
    for (const auto& c : cases) {
        // `what` names the failing case, since the whole table runs in one test.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
    }
}

}  // namespace
}  // namespace zorvek
