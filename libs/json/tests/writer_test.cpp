/*
 * Checks the JSON Writer byte for byte. One fixed document is written through the shared
 * write_document and write_signature calls in the Pretty and Compact layouts and compared with the
 * expected text. Further tests cover top-level scalars, string escaping and equality after reading
 * the written text back. The last checks that streaming to a TextSink in chunks gives the same
 * bytes as writing to memory.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::json {
namespace {

// A small record writer that takes the enclosing writer, as the document writers do.
void write_signature(Writer& writer, std::optional<std::string_view> key_id) {
    writer.begin_object();
    writer.key("algorithm");
    writer.string("ed25519");
    writer.key("key_id");
    // An absent key_id is written as null, as the first list element's signature shows.
    writer.string_or_null(key_id);
    writer.end_object();
}

// Covers the largest u64, a negative i64, empty containers, an object inside an array and a string
// that needs an escape.
void write_document(Writer& writer) {
    writer.begin_object();
    writer.key("manifest_version");
    writer.u64(1);
    writer.key("priority");
    writer.i64(-5);
    writer.key("files");
    writer.begin_array();
    writer.end_array();
    writer.key("extra");
    writer.begin_object();
    writer.end_object();
    writer.key("list");
    writer.begin_array();
    writer.u64(18446744073709551615u);
    writer.boolean(true);
    write_signature(writer, std::nullopt);
    writer.end_array();
    writer.key("signature");
    write_signature(writer, "k\"1");
    writer.end_object();
}

// Pretty uses two spaces per level and ": " after keys, keeps empty containers as "[]" and "{}",
// and ends with no newline after the last brace.
TEST(JsonWriter, PrettyLayoutIsByteExact) {
    std::string out;
    Writer writer(out, Layout::Pretty);
    write_document(writer);
    EXPECT_EQ(out,
              "{\n"
              "  \"manifest_version\": 1,\n"
              "  \"priority\": -5,\n"
              "  \"files\": [],\n"
              "  \"extra\": {},\n"
              "  \"list\": [\n"
              "    18446744073709551615,\n"
              "    true,\n"
              "    {\n"
              "      \"algorithm\": \"ed25519\",\n"
              "      \"key_id\": null\n"
              "    }\n"
              "  ],\n"
              "  \"signature\": {\n"
              "    \"algorithm\": \"ed25519\",\n"
              "    \"key_id\": \"k\\\"1\"\n"
              "  }\n"
              "}");
}

TEST(JsonWriter, CompactLayoutHasNoWhiteSpace) {
    // The Writer appends to its string, so the text already there stays in front.
    std::string out = "prefix:";
    Writer writer(out, Layout::Compact);
    write_document(writer);
    EXPECT_EQ(out,
              "prefix:{\"manifest_version\":1,\"priority\":-5,\"files\":[],\"extra\":{},\"list\":[18446744073709551615,"
              "true,{\"algorithm\":\"ed25519\",\"key_id\":null}],\"signature\":{\"algorithm\":\"ed25519\",\"key_id\":"
              "\"k\\\"1\"}}");
}

TEST(JsonWriter, ScalarsAndEmptyContainersAtTheTop) {
    EXPECT_EQ(to_json_text(Value::array({}), Layout::Pretty), "[]");
    EXPECT_EQ(to_json_text(Value::object({}), Layout::Pretty), "{}");
    // A number held as text is written exactly as given, not normalised.
    EXPECT_EQ(to_json_text(Value::number("-0.5e3"), Layout::Pretty), "-0.5e3");
    EXPECT_EQ(to_json_text(Value::array({Value::null()}), Layout::Pretty), "[\n  null\n]");
    std::string out;
    Writer writer(out, Layout::Compact);
    // INT64_MIN comes out in full even though its magnitude does not fit an int64_t.
    writer.i64(INT64_MIN);
    EXPECT_EQ(out, "-9223372036854775808");
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlBytesOnly) {
    std::string all;
    for (int byte = 0; byte < 0x20; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    std::string out;
    append_json_string(out, all);
    EXPECT_EQ(out,
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
              "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
              "\\u001e\\u001f\"");
    out.clear();
    append_json_string(out, "a\"b\\c/d\x7F\xC3\xA9\xFF e");
    EXPECT_EQ(out, "\"a\\\"b\\\\c/d\x7F\xC3\xA9\xFF e\"");
    out.clear();
    append_json_string(out, "");
    EXPECT_EQ(out, "\"\"");
    // Object keys are escaped the same way as values.
    EXPECT_EQ(to_json_text(Value::object({Member{"k\ty", Value::string("v")}}), Layout::Pretty),
              "{\n  \"k\\ty\": \"v\"\n}");
}

TEST(JsonWriter, WrittenTextReadsBackEqualInBothLayouts) {
    // The repeated key "a" and the surrogate pair are included so that whatever parsing keeps for
    // them must come back equal after writing.
    const char* document =
        R"({"a":[1,-2.5e-3,true,false,null,"\u00e9\ud83d\ude00\u0001\"\\/"],"b":{},"c":[],"a":{"x":[[{}]]}})";
    auto value = parse_document(document);
    ASSERT_TRUE(value.ok());
    for (const Layout layout : {Layout::Pretty, Layout::Compact}) {
        auto again = parse_document(to_json_text(value.value(), layout));
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again.value(), value.value());
    }
}

// Keeps every piece it is given, to compare their joined text with the writer's text in memory.
class PieceSink : public TextSink {
public:
    // Each piece is copied into an owned string, so the comparison does not rely on the writer's
    // buffer after the call.
    void write(std::string_view text) override { pieces.emplace_back(text); }
    std::vector<std::string> pieces;
};

TEST(JsonWriter, StreamedTextIsTheSameBytesHandedOverInPieces) {
    for (const Layout layout : {Layout::Pretty, Layout::Compact}) {
        std::string whole;
        Writer memory(whole, layout);
        write_document(memory);
        // Sizes of exactly the document and one more check the single-piece case; 1, 7 and 64
        // split it.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}, whole.size(),
                                         whole.size() + 1}) {
            SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout)) + " chunk " + std::to_string(chunk));
            PieceSink sink;
            std::string buffer;
            // This writer's text must go to the sink: the string buffer is expected to be empty
            // after the flush.
            Writer streamed(buffer, layout, sink, chunk);
            write_document(streamed);
            streamed.flush();
            EXPECT_TRUE(buffer.empty());
            std::string joined;
            for (const auto& piece : sink.pieces) {
                // The sink is never handed an empty piece.
                EXPECT_FALSE(piece.empty());
                joined += piece;
            }
            EXPECT_EQ(joined, whole);
            // A document no longer than the chunk reaches the sink whole, at the flush.
            if (chunk >= whole.size()) {
                EXPECT_EQ(sink.pieces.size(), 1u);
            } else {
                EXPECT_GT(sink.pieces.size(), 1u);
            }
            const std::size_t pieces = sink.pieces.size();
            // Once everything has been handed over, a repeated flush must add no pieces.
            streamed.flush();
            EXPECT_EQ(sink.pieces.size(), pieces) << "a second flush gives nothing more";
        }
    }
}

}  // namespace
}  // namespace zorvek::json
