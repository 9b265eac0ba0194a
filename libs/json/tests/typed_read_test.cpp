/*
 * Checks the typed readers of the JSON library against whole documents, comparing either the value
 * read or the exact error text, including its line and column. Each case hands a text and a reader
 * such as read_u64, read_string, read_optional, read_array or read_enum to read_document. The
 * outcome and channel_outcome helpers turn any result into one comparable string, so a table of
 * document and expected-text pairs can drive each test. Enum reads are checked on the streamed
 * Source path, on a ValueReader over an already parsed value and under deep nesting, and the
 * wording unknown_variant builds is checked last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/json/read.hpp"
#include "zorvek/json/reader.hpp"

namespace zorvek::json {
namespace {

// Reads a whole document with `read` and shows the value or the display text of the failure.
template <class Read>
std::string outcome(std::string_view document, Read read) {
    // read_document needs the whole text to be one value: after `read` succeeds, leftover
    // non-space text fails with "trailing characters", as the "1 2" row expects.
    auto result = read_document(document, read);
    if (!result.ok()) {
        return format_error(result.error());
    }
    // The branch is picked at compile time from the reader's value type: a string is shown as it
    // is, a bool as "true" or "false", and any other type through std::to_string, so "ok " plus
    // the number. An optional or vector result would not compile here, so those tests check their
    // results directly.
    if constexpr (std::is_same_v<std::decay_t<decltype(result.value())>, std::string>) {
        return "ok " + result.value();
    } else if constexpr (std::is_same_v<std::decay_t<decltype(result.value())>, bool>) {
        return result.value() ? "ok true" : "ok false";
    } else {
        return "ok " + std::to_string(result.value());
    }
}

// One table row: the JSON text handed to the reader and the exact text that outcome must give for
// it.
struct Case {
    std::string_view document;
    std::string_view expected;
};

// An integer outside the target's range is "invalid value: integer", while a fraction, an exponent
// or a number beyond the widest integer form is "invalid type: floating point". The column is the
// one after the value's last character, so "18446744073709551616" (20 digits) reports column 20;
// arrays and objects report column 0.
TEST(JsonTypedReads, WholeNumbersNameTheValueAndTheType) {
    const Case u64_cases[] = {
        {"0", "ok 0"},
        {" 18446744073709551615 ", "ok 18446744073709551615"},
        {"18446744073709551616", "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 20"},
        {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"-0", "invalid value: integer `-0`, expected u64 at line 1 column 2"},
        {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
        {"1e2", "invalid type: floating point `1e2`, expected u64 at line 1 column 3"},
        {"-99999999999999999999", "invalid type: floating point `-99999999999999999999`, expected u64 at line 1 column 21"},
        {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 3"},
        {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
        {"null", "invalid type: null, expected u64 at line 1 column 4"},
        {"[1]", "invalid type: sequence, expected u64 at line 1 column 0"},
        {"{}", "invalid type: map, expected u64 at line 1 column 0"},
        {"1 2", "trailing characters at line 1 column 3"},
    };
    // The document is streamed into the failure message so that a failing row names itself.
    for (const Case& c : u64_cases) {
        EXPECT_EQ(outcome(c.document, read_u64), c.expected) << c.document;
    }
    // 4294967295 is the largest u32; the next number still fits a u64 but is refused as out of the
    // u32 range.
    const Case other_cases[] = {
        {"4294967295", "ok 4294967295"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
    };
    for (const Case& c : other_cases) {
        EXPECT_EQ(outcome(c.document, read_u32), c.expected) << c.document;
    }
    EXPECT_EQ(outcome("255", read_u8), "ok 255");
    EXPECT_EQ(outcome("256", read_u8), "invalid value: integer `256`, expected u8 at line 1 column 3");
    EXPECT_EQ(outcome("-2147483648", read_i32), "ok -2147483648");
    EXPECT_EQ(outcome("2147483647", read_i32), "ok 2147483647");
    EXPECT_EQ(outcome("2147483648", read_i32), "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
    EXPECT_EQ(outcome("-2147483649", read_i32), "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
    EXPECT_EQ(outcome("-5", read_i32), "ok -5");
    EXPECT_EQ(outcome("1.0", read_i32), "invalid type: floating point `1.0`, expected i32 at line 1 column 3");
    // A positive number above the i64 range but within u64 is an invalid integer value, while a
    // negative one below the i64 minimum is reported as floating point.
    EXPECT_EQ(outcome("-9223372036854775808", read_i64), "ok -9223372036854775808");
    EXPECT_EQ(outcome("9223372036854775808", read_i64),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
    EXPECT_EQ(outcome("-9223372036854775809", read_i64),
              "invalid type: floating point `-9223372036854775809`, expected i64 at line 1 column 20");
}

TEST(JsonTypedReads, StringsBooleansAndOptionals) {
    EXPECT_EQ(outcome(R"("a\"b")", read_string), "ok a\"b");
    EXPECT_EQ(outcome("5", read_string), "invalid type: integer `5`, expected a string at line 1 column 1");
    // The failure shows the string again in escaped form; the document is 10 characters long with
    // its quotes, hence column 10.
    EXPECT_EQ(outcome("\"\\n\\u0001\"", read_bool),
              "invalid type: string \"\\n\\u0001\", expected a boolean at line 1 column 10");
    EXPECT_EQ(outcome("false", read_bool), "ok false");
    EXPECT_EQ(outcome("-1.5", read_bool), "invalid type: floating point `-1.5`, expected a boolean at line 1 column 4");

    // read_optional gives an empty optional for null and hands any other value to read_u32, whose
    // own error passes through unchanged, as the "\"420\"" case shows.
    const auto optional_u32 = [](Source& source) { return read_optional(source, read_u32); };
    auto absent = read_document(" null ", optional_u32);
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent.value().has_value());
    auto present = read_document("420", optional_u32);
    ASSERT_TRUE(present.ok());
    EXPECT_EQ(present.value(), std::optional<std::uint32_t>(420));
    auto wrong = read_document("\"420\"", optional_u32);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(format_error(wrong.error()), "invalid type: string \"420\", expected u32 at line 1 column 5");
    // An empty string is a value, not an absent one.
    auto empty = read_document("\"\"", [](Source& source) { return read_optional(source, read_string); });
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), std::optional<std::string>(""));
}

TEST(JsonTypedReads, ArraysOfValues) {
    // The elements are read with read_u64, and white space around the commas is allowed.
    const auto sizes = [](Source& source) { return read_array(source, read_u64); };
    auto read = read_document(" [1, 2 ,3] ", sizes);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), (std::vector<std::uint64_t>{1, 2, 3}));
    auto empty = read_document("[]", sizes);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
    // The first element that fails ends the read with its own error: "-2" ends at column 6 of "[1,
    // -2, 3]".
    auto bad_element = read_document("[1, -2, 3]", sizes);
    ASSERT_FALSE(bad_element.ok());
    EXPECT_EQ(format_error(bad_element.error()), "invalid value: integer `-2`, expected u64 at line 1 column 6");
    auto not_array = read_document("null", sizes);
    ASSERT_FALSE(not_array.ok());
    // A value that is not an array is named against "a sequence", not against the element's type.
    EXPECT_EQ(format_error(not_array.error()), "invalid type: null, expected a sequence at line 1 column 4");
}

// A three-valued enum whose parse function gives the variant-name error.
enum class Channel { Stable, Beta, Development };

// Only the exact lowercase names match, so "Stable" and " stable" fail. The error text carries no
// position; the reader appends " at line ... column ..." to it.
zorvek::Result<Channel, std::string> parse_channel(std::string_view text) {
    if (text == "stable") {
        return Channel::Stable;
    }
    if (text == "beta") {
        return Channel::Beta;
    }
    if (text == "development") {
        return Channel::Development;
    }
    return fail("unknown variant `" + std::string(text) + "`, expected one of `stable`, `beta`, `development`");
}

// Reads a whole document holding one channel; shows the value or the display text of the failure.
std::string channel_outcome(std::string_view document) {
    // read_enum hands the name to parse_channel whether the name comes as a string or as the
    // single key of an object.
    auto channel = read_document(document, [](Source& source) { return read_enum(source, parse_channel); });
    if (!channel.ok()) {
        return format_error(channel.error());
    }
    // The enum is shown as its underlying number: Stable 0, Beta 1, Development 2.
    return "ok " + std::to_string(static_cast<int>(channel.value()));
}

TEST(JsonEnumReads, StringAndSingleMemberObjectForms) {
    const Case cases[] = {
        {R"("beta")", "ok 1"},
        {R"("\u0062eta")", "ok 1"},
        {R"( { "development" : null } )", "ok 2"},
        {R"("Stable")",
         "unknown variant `Stable`, expected one of `stable`, `beta`, `development` at line 1 column 8"},
        {R"(" stable")",
         "unknown variant ` stable`, expected one of `stable`, `beta`, `development` at line 1 column 9"},
        {R"({"nightly": null})",
         "unknown variant `nightly`, expected one of `stable`, `beta`, `development` at line 1 column 10"},
        // The name is judged before the colon that must follow it.
        {R"({"nightly" 1})",
         "unknown variant `nightly`, expected one of `stable`, `beta`, `development` at line 1 column 10"},
        {R"({"nightly")",
         "unknown variant `nightly`, expected one of `stable`, `beta`, `development` at line 1 column 10"},
        {R"({"beta" null})", "expected `:` at line 1 column 9"},
        {R"({"development": 1})", "invalid type: integer `1`, expected null at line 1 column 17"},
        {R"({"development": {}})", "invalid type: map, expected null at line 1 column 16"},
        {R"({"beta": null, "stable": null})",
         "invalid value: map, expected map with a single key at line 1 column 24"},
        {R"({})", "invalid value: map, expected map with a single key at line 1 column 2"},
        {R"({"beta": null)", "EOF while parsing an object at line 1 column 13"},
        {"1", "invalid type: integer `1`, expected string or map at line 1 column 1"},
        {"null", "invalid type: null, expected string or map at line 1 column 4"},
        {"[\"beta\"]", "invalid type: sequence, expected string or map at line 1 column 0"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"("beta" x)", "trailing characters at line 1 column 8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channel_outcome(c.document), c.expected) << c.document;
    }
}

// Here read_enum works on an already parsed Value through a ValueReader. Unlike the streamed form,
// it also takes an empty object as the variant's value. Every error reports the position the
// reader was given rather than a place inside the text. The member count is checked first, so two
// members fail even when a name is unknown.
TEST(JsonEnumReads, BufferedValuesAlsoTakeAnEmptyObjectAndNameTheExpectedForms) {
    const Case cases[] = {
        {R"("linux")", "ok 1"},
        {R"({"development": null})", "ok 2"},
        {R"({"development": {}})", "ok 2"},
        {R"({"development": {"x": 1}})", "invalid value: map, expected null or empty map at line 4 column 2"},
        {R"({"development": 1})", "invalid type: integer `1`, expected null or empty map at line 4 column 2"},
        {R"({})", "invalid value: map, expected map with a single key at line 4 column 2"},
        {R"({"linux": null, "windows": null})", "invalid value: map, expected map with a single key at line 4 column 2"},
        // The member count is judged before the name and the value.
        {R"({"nightly": null, "linux": null})", "invalid value: map, expected map with a single key at line 4 column 2"},
        {R"({"linux": 1, "windows": null})", "invalid value: map, expected map with a single key at line 4 column 2"},
        {R"({"nightly": 1})", "unknown variant at line 4 column 2"},
        {"5", "invalid type: integer `5`, expected string or map at line 4 column 2"},
        {"[]", "invalid type: sequence, expected string or map at line 4 column 2"},
    };
    // Its error text lists no known names, so an unknown name shows only "unknown variant" plus
    // the position.
    const auto parse_os = [](std::string_view text) -> zorvek::Result<int, std::string> {
        if (text == "windows") return 0;
        if (text == "linux") return 1;
        if (text == "development") return 2;
        return fail(std::string("unknown variant"));
    };
    for (const Case& c : cases) {
        auto value = parse_document(c.document);
        // Each document must itself parse; the test is about read_enum on the resulting value.
        ASSERT_TRUE(value.ok()) << c.document;
        ValueReader cursor(value.value(), Position{4, 2});
        auto read = read_enum(cursor, parse_os);
        EXPECT_EQ(read.ok() ? "ok " + std::to_string(read.value()) : format_error(read.error()), c.expected)
            << c.document;
    }
}

// With 126 arrays around the object form the read passes. One more array puts the object's brace
// at column 128, where the recursion limit is reported, so the enum's object counts as one nesting
// level just as each array does.
TEST(JsonEnumReads, ObjectFormCountsOneLevelOfNesting) {
    std::string document;
    for (int i = 0; i < 126; ++i) document += "[";
    document += R"({"beta": null})";
    for (int i = 0; i < 126; ++i) document += "]";
    // Descends through the arrays and reads the channel inside the innermost one.
    const std::function<Result<Channel>(Source&)> read_nested = [&](Source& source) -> Result<Channel> {
        // peek reports the next value's kind without consuming it, so a value that is not an array
        // reaches read_enum whole.
        auto kind = source.peek();
        if (!kind.ok()) return std::move(kind).failure();
        if (kind.value() != Kind::Array) return read_enum(source, parse_channel);
        // Each ZORVEK_TRY returns the failure at once; the next_element calls are made before and
        // after the single element that read_nested reads.
        ZORVEK_TRY(source.begin_array());
        ZORVEK_TRY(source.next_element());
        auto channel = read_nested(source);
        if (!channel.ok()) return channel;
        ZORVEK_TRY(source.next_element());
        return channel;
    };
    auto ok = read_document(document, read_nested);
    ASSERT_TRUE(ok.ok()) << format_error(ok.error());
    EXPECT_EQ(ok.value(), Channel::Beta);
    auto deep = read_document("[" + document + "]", read_nested);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(format_error(deep.error()), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace zorvek::json

namespace zorvek::json {
namespace {

// One known name is shown alone, two are joined with "or", and three use "one of" with commas; an
// empty name shows as empty backticks.
TEST(TypedReads, UnknownVariantNamesTheKnownOnes) {
    const std::string_view one[] = {"only"};
    const std::string_view two[] = {"online", "offline_ready"};
    const std::string_view three[] = {"stable", "beta", "development"};
    EXPECT_EQ(unknown_variant("x", one), "unknown variant `x`, expected `only`");
    EXPECT_EQ(unknown_variant("Online", two), "unknown variant `Online`, expected `online` or `offline_ready`");
    EXPECT_EQ(unknown_variant("", three), "unknown variant ``, expected one of `stable`, `beta`, `development`");
}

}  // namespace
}  // namespace zorvek::json
