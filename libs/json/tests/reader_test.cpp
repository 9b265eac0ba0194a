/*
 * Checks the JSON reader end to end: whole documents round-trip through the compact writer or give
 * a formatted error, and the tests cover escapes and UTF-8 checks, the nesting limit, line and
 * byte-column positions, and the cursors that reread a value in place or walk a value already in
 * memory. Table tests compare one outcome string per case, so an error's message and position are
 * checked together.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zorvek/json/read.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::json {
namespace {

// The compact text of the document's value, or the display text of the failure.
std::string outcome(std::string_view document) {
    auto value = parse_document(document);
    if (!value.ok()) {
        return format_error(value.error());
    }
    return to_json_text(value.value(), Layout::Compact);
}

// Wraps inner in levels copies of open and close; nested(2, "[", "]") gives "[[]]".
std::string nested(std::size_t levels, std::string_view open, std::string_view close, std::string_view inner = "") {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text.append(open);
    }
    text.append(inner);
    for (std::size_t i = 0; i < levels; ++i) {
        text.append(close);
    }
    return text;
}

// One document and its outcome, which is compact text on success or error text on failure.
struct Case {
    std::string_view document;
    std::string_view expected;
};

TEST(JsonReader, ReadsWholeDocumentsAndReportsSyntaxErrorsWithTheirPosition) {
    // Columns count the bytes consumed on the line, so an empty document fails at column 0 and
    // "[1,2" fails at column 4, after all four bytes.
    const Case cases[] = {
        {" \t\r\n{\"a\" : [1, -2.5e3, true, false, null, \"x\"]} \n", R"({"a":[1,-2.5e3,true,false,null,"x"]})"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"0", "0"},
        {"-0.0E+1", "-0.0E+1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,\n}", "trailing comma at line 2 column 1"},
        {"[x]", "expected value at line 1 column 2"},
        {"[nul]", "invalid literal at line 1 column 5"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"01", "trailing characters at line 1 column 2"},
        {"[01]", "expected `,` or `]` at line 1 column 3"},
        {"-", "invalid number at line 1 column 1"},
        {"1.", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n\n  }", "trailing characters at line 3 column 3"},
        {"[1]\f", "trailing characters at line 1 column 4"},
        {std::string_view("[1]\0", 4), "trailing characters at line 1 column 4"},
    };
    // Only space, tab, CR and LF count as whitespace, so a form feed or NUL after the value is a
    // trailing character; a leading zero ends a number, so "01" has a trailing 1.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.document), c.expected) << c.document;
    }
}

TEST(JsonReader, ResolvesEscapesAndRefusesLoneSurrogatesAndInvalidUtf8) {
    const Case cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
        {R"("\u0062eta")", R"("beta")"},
        {R"("\u00e9\u20AC")", "\"\xC3\xA9\xE2\x82\xAC\""},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {R"("\u0000x")", R"("\u0000x")"},
        {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
        {R"("\ud83d")", "lone surrogate in \\u escape at line 1 column 7"},
        {R"("\ud83dx")", "lone surrogate in \\u escape at line 1 column 7"},
        {R"("\ud83d\u0041")", "lone surrogate in \\u escape at line 1 column 13"},
        {R"("\ude00")", "lone surrogate in \\u escape at line 1 column 7"},
        {R"("\u12g4")", "invalid \\u escape at line 1 column 6"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {"\"a\xFF\"", "invalid UTF-8 in string at line 1 column 3"},
        {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xE2\x82\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"a\tb\"", "control character in string at line 1 column 3"},
        {std::string_view("\"a\0b\"", 5), "control character in string at line 1 column 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.document), c.expected) << c.document;
        // Passing over a string checks it exactly as reading it does, without keeping it.
        const auto skipped = read_document(c.document, [](Source& source) { return skip_value(source); });
        // None of the expected error texts starts with a quote, so a quote marks an accepted case,
        // for which skipping must succeed; for a refused case skipping must give the same error.
        EXPECT_EQ(skipped.ok() ? c.document : format_error(skipped.error()), c.expected.front() == '"' ? c.document : c.expected)
            << c.document;
    }
}

// Reading a value again in place behaves as a cursor over that value captured in memory: the same reads,
// every error at the one position it was given, nesting counted from the given depth.
TEST(JsonReader, RereadingAValueInPlaceActsLikeABufferedCursor) {
    const std::string text = "{\"a\": [1, \"two\", {\"k\": null}],\n \"b\": \"x\"}";
    Reader reader(text);
    ASSERT_TRUE(reader.begin_object().ok());
    ASSERT_EQ(reader.next_member().value(), std::optional<std::string>("a"));
    // Captured right after the key "a", where its array value starts.
    const std::size_t value_offset = reader.offset();
    const std::size_t depth = reader.depth();
    EXPECT_EQ(depth, 1u);
    ASSERT_TRUE(skip_value(reader).ok());
    ASSERT_TRUE(reader.next_member().ok());
    ASSERT_TRUE(read_string(reader).ok());
    // This call finds the end of the object, so end is the offset just after the closing brace.
    ASSERT_TRUE(reader.next_member().ok());
    const std::size_t end = reader.offset();

    Reader again = reader.reread(value_offset, depth, end);
    EXPECT_TRUE(again.buffered());
    const auto value = read_value(again);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), parse_document("[1, \"two\", {\"k\": null}]").value());

    // A wrong kind is reported where the enclosing object ended (line 2, column 10), not at the value.
    Reader wrong = reader.reread(value_offset, depth, end);
    const auto refused = read_string(wrong);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(format_error(refused.error()), "invalid type: sequence, expected a string at line 2 column 10");

    // Nesting counts from the given depth: an array met at depth 127 is one level too many.
    Reader deep = reader.reread(value_offset, kMaxNesting, end);
    const auto too_deep = read_value(deep);
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
}

TEST(JsonReader, KeepsNulBytesOfEscapedStrings) {
    auto value = parse_document(R"(["a\u0000b"])");
    ASSERT_TRUE(value.ok());
    // The escaped NUL stays inside the string, giving three bytes rather than a string cut off at
    // "a".
    EXPECT_EQ(value.value().elements.at(0).text, std::string("a\0b", 3));
}

TEST(JsonReader, Reads127LevelsAndRefuses128EverywhereIncludingSkippedValues) {
    // 127 arrays read back unchanged, while the 128th opening bracket fails at column 128, just
    // after it.
    EXPECT_EQ(outcome(nested(127, "[", "]")), nested(127, "[", "]"));
    EXPECT_EQ(outcome(nested(128, "[", "]")), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(outcome(nested(126, "{\"a\":", "}", "[]")), nested(126, "{\"a\":", "}", "[]"));
    // Each {"a": prefix is five bytes, so with 127 of them the innermost array is the 128th level
    // and its bracket is byte 127 * 5 + 1 = 636.
    EXPECT_EQ(outcome(nested(127, "{\"a\":", "}", "[]")), "recursion limit exceeded at line 1 column 636");

    // A skipped member value counts from the enclosing object's level.
    const auto skip_document = [](std::string_view document) -> std::string {
        auto read = read_document(document, [](Source& source) { return skip_value(source); });
        return read.ok() ? "ok" : format_error(read.error());
    };
    EXPECT_EQ(skip_document("{\"ignored\":" + nested(126, "[", "]") + "}"), "ok");
    // The eleven-byte prefix plus 127 brackets puts the failing bracket at column 138; the object
    // is one level, so 126 arrays inside it still pass.
    EXPECT_EQ(skip_document("{\"ignored\":" + nested(127, "[", "]") + "}"),
              "recursion limit exceeded at line 1 column 138");
}

TEST(JsonReader, ReportsLinesAndByteColumns) {
    // Two-byte characters count as two columns.
    EXPECT_EQ(outcome("{\n  \"\xC3\xA9\xC3\xA9\": tru\n}"), "invalid literal at line 2 column 14");
    Reader reader("  [\n 1");
    ASSERT_TRUE(reader.begin_array().ok());
    EXPECT_EQ(reader.position(), (Position{1, 3}));
    ASSERT_TRUE(reader.next_element().ok());
    ASSERT_TRUE(reader.read_number().ok());
    EXPECT_EQ(reader.position(), (Position{2, 2}));
}

TEST(JsonReader, CursorOverABufferedValueOffersTheSameReadsWithAFixedPosition) {
    auto document = parse_document(R"({"n": [1, "two", null, {"k": false}], "s": "x"})");
    ASSERT_TRUE(document.ok());
    // Every error from this cursor carries this fixed position, whatever value it is at.
    const Position where{7, 3};
    ValueReader cursor(document.value(), where);

    // Reading the buffered value whole gives it back.
    auto copy = read_value(cursor);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy.value(), document.value());

    ValueReader again(document.value(), where);
    ASSERT_TRUE(again.begin_object().ok());
    auto key = again.next_member();
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key.value(), std::optional<std::string>("n"));
    ASSERT_TRUE(again.begin_array().ok());
    ASSERT_TRUE(again.next_element().value());
    EXPECT_EQ(read_u64(again).value(), 1u);
    ASSERT_TRUE(again.next_element().value());
    auto wrong = read_u64(again);
    ASSERT_FALSE(wrong.ok());
    // The second element is a string, so read_u64 fails and reports the fixed position rather than
    // any place in the text.
    EXPECT_EQ(format_error(wrong.error()), "invalid type: string \"two\", expected u64 at line 7 column 3");
}

TEST(JsonReader, CheckedMemberKeysAreJudgedBeforeTheColonOnBothSources) {
    // An empty string accepts the key, and any other text becomes the error message.
    const auto refuse_b = [](std::string_view key) { return key == "b" ? std::string("no b here") : std::string(); };
    const auto read_keys = [&](Source& source) -> Result<std::string> {
        std::string keys;
        ZORVEK_TRY(source.begin_object());
        for (;;) {
            auto key = source.next_member_checked(refuse_b);
            if (!key.ok()) {
                return std::move(key).failure();
            }
            if (!key.value()) {
                return keys;
            }
            keys += *key.value();
            ZORVEK_TRY(skip_value(source));
        }
    };
    const auto outcome_of = [&](Source& source) {
        auto keys = read_keys(source);
        return keys.ok() ? "ok " + keys.value() : format_error(keys.error());
    };
    Reader accepted(R"({"a": 1, "c": [2]})");
    EXPECT_EQ(outcome_of(accepted), "ok ac");
    Reader refused(R"({"a": 1, "b" 2})");
    // The missing colon after "b" is never reached: the check runs once the key is read, so the
    // error sits at column 12, just after the key.
    EXPECT_EQ(outcome_of(refused), "no b here at line 1 column 12");

    auto value = parse_document(R"({"a": 1, "b": 2})");
    ASSERT_TRUE(value.ok());
    ValueReader cursor(value.value(), Position{5, 6});
    // The in-memory cursor gives the same refusal at its fixed position.
    EXPECT_EQ(outcome_of(cursor), "no b here at line 5 column 6");
}

TEST(JsonReader, CursorCountsNestingFromItsDepth) {
    auto value = parse_document(nested(10, "[", "]"));
    ASSERT_TRUE(value.ok());
    // Ten arrays read from depth 117 reach 127 levels, the most allowed; read from 118, the tenth
    // array is the 128th level and fails.
    ValueReader shallow(value.value(), Position{}, 117);
    EXPECT_TRUE(read_value(shallow).ok());
    ValueReader deep(value.value(), Position{1, 9}, 118);
    auto read = read_value(deep);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(format_error(read.error()), "recursion limit exceeded at line 1 column 9");
}

}  // namespace
}  // namespace zorvek::json
