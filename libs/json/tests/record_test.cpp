/*
 * Tests read_record through small record types whose readers build a field table bound to a local
 * record, call read_record and return the record. The table cases cover the object form, the array
 * form, refused kinds and extra elements. A two-stage reader reads one member at once, buffers the
 * rest as values and then reads them through a cursor fixed at the end of the top-level object.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/json/read.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/record.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::json {
namespace {

struct Signature {
    std::string algorithm;
    std::string signature;
    std::optional<std::string> key_id;
};

// into pairs each field with a member of record that a successful read fills, so the table is used
// only while record lives.
Result<Signature> read_signature(Source& source) {
    Signature record;
    // The optional key_id stays empty when it is null or absent, which show prints as (none).
    const Field fields[] = {
        {"algorithm", Presence::Required, into(record.algorithm, read_string)},
        {"signature", Presence::Required, into(record.signature, read_string)},
        {"key_id", Presence::Optional, into(record.key_id, read_string)},
    };
    ZORVEK_TRY(read_record(source, "ManifestSignature", fields));
    return record;
}

struct Entry {
    std::uint64_t size = 0;
    bool executable = false;
    std::optional<std::uint32_t> mode;
};

Result<Entry> read_entry(Source& source) {
    Entry record;
    const Field fields[] = {
        {"size_bytes", Presence::Required, into(record.size, read_u64)},
        {"executable", Presence::Required, into(record.executable, read_bool)},
        {"permissions_mode", Presence::Optional, into(record.mode, read_u32)},
    };
    ZORVEK_TRY(read_record(source, "Entry", fields));
    return record;
}

std::string show(const Signature& s) {
    return s.algorithm + "|" + s.signature + "|" + (s.key_id ? *s.key_id : "(none)");
}

std::string show(const Entry& e) {
    return std::to_string(e.size) + "|" + (e.executable ? "x" : "-") + "|" +
           (e.mode ? std::to_string(*e.mode) : "(none)");
}

template <class Read>
std::string outcome(std::string_view document, Read read) {
    auto result = read_document(document, read);
    return result.ok() ? show(result.value()) : format_error(result.error());
}

struct Case {
    std::string_view document;
    std::string_view expected;
};

TEST(JsonRecords, ObjectFormMembersDuplicatesAndMissingFields) {
    // Keys are matched after their escapes are decoded and with case kept, so "Algorithm" is
    // skipped as unknown.
    const Case cases[] = {
        {R"({"algorithm":"ed25519","signature":"c2ln","key_id":"k1"})", "ed25519|c2ln|k1"},
        {R"({"key_id":null,"signature":"s","algorithm":"a"})", "a|s|(none)"},
        {R"({"signature":"s","algorithm":"a"})", "a|s|(none)"},
        // Unknown members are skipped with their values, also when they repeat.
        {R"({"notes":{"deep":[1,{"x":null}]},"algorithm":"a","notes":2,"signature":"s"})", "a|s|(none)"},
        {R"({"algorithm":"a","algorithm":"b","signature":"s"})", "duplicate field `algorithm` at line 1 column 29"},
        {R"({"key_id":null,"algorithm":"a","signature":"s","key_id":"k"})", "duplicate field `key_id` at line 1 column 56"},
        {R"({})", "missing field `algorithm` at line 1 column 2"},
        {"{\"key_id\":\"k\",\n\"algorithm\":\"a\"\n}", "missing field `signature` at line 3 column 1"},
        {R"({"algorithm":null,"signature":"s"})", "invalid type: null, expected a string at line 1 column 17"},
        {R"({"algorithm":"a","signature":"s","key_id":7})", "invalid type: integer `7`, expected a string at line 1 column 43"},
        {R"({"notes":[1,],"algorithm":"a","signature":"s"})", "trailing comma at line 1 column 13"},
        {R"({"Algorithm":"a","algorithm":"a","signature":"s"})", "a|s|(none)"},
        {R"({"\u0061lgorithm":"a","signature":"s"})", "a|s|(none)"},
    };
    // Errors sit just after the value that failed, so a null algorithm ends at column 17, and
    // missing fields are reported at the closing brace, so "{}" fails at column 2 on the first
    // field in table order.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.document, read_signature), c.expected) << c.document;
    }
}

TEST(JsonRecords, ArrayFormAndOtherKinds) {
    const Case cases[] = {
        {R"(["ed25519","c2ln",null])", "ed25519|c2ln|(none)"},
        {R"(["ed25519","c2ln","k"])", "ed25519|c2ln|k"},
        {R"([])", "invalid length 0, expected struct ManifestSignature with 3 elements at line 1 column 2"},
        {R"(["a","s"])", "invalid length 2, expected struct ManifestSignature with 3 elements at line 1 column 9"},
        {R"(["a","s",null,1,[2]])", "invalid length 5, expected struct ManifestSignature with 3 elements at line 1 column 20"},
        {R"(["a","s",null,[1,]])", "trailing comma at line 1 column 18"},
        {R"([1,"s",null])", "invalid type: integer `1`, expected a string at line 1 column 2"},
        {R"("ed25519")", "invalid type: string \"ed25519\", expected struct ManifestSignature at line 1 column 9"},
        {R"(null)", "invalid type: null, expected struct ManifestSignature at line 1 column 4"},
        {R"(true)", "invalid type: boolean `true`, expected struct ManifestSignature at line 1 column 4"},
        {R"(1.5)", "invalid type: floating point `1.5`, expected struct ManifestSignature at line 1 column 3"},
        {R"({"algorithm":"a","signature":"s"} [])", "trailing characters at line 1 column 35"},
    };
    // Elements fill fields in table order; too few or too many give the total count after the
    // closing bracket, and extras are still parsed, so a trailing comma inside one is a syntax
    // error. A refused scalar is reported just after it, so "ed25519" fails at column 9.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.document, read_signature), c.expected) << c.document;
    }
    // A fraction is refused for u64 even when it is whole, while out-of-range integers such as
    // 4294967296 for u32 or -1 for u64 are invalid values rather than wrong types.
    const Case entry_cases[] = {
        {R"([10,true,null])", "10|x|(none)"},
        {R"([10,false,420])", "10|-|420"},
        {R"({"size_bytes":1.0,"executable":true})", "invalid type: floating point `1.0`, expected u64 at line 1 column 17"},
        {R"({"size_bytes":1,"executable":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 35"},
        {R"({"size_bytes":1,"executable":true,"permissions_mode":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 63"},
        {R"([-1,true,null])", "invalid value: integer `-1`, expected u64 at line 1 column 3"},
    };
    for (const Case& c : entry_cases) {
        EXPECT_EQ(outcome(c.document, read_entry), c.expected) << c.document;
    }
}

// A record of one field, whose array form may not carry a further value.
struct Wrapper {
    std::string name;
};

std::string show(const Wrapper& w) { return w.name; }

Result<Wrapper> read_wrapper(Source& source) {
    Wrapper record;
    const Field fields[] = {{"name", Presence::Required, into(record.name, read_string)}};
    RecordOptions options;
    // The first extra element fails at once, at the position after its separator and any
    // whitespace: column 5 for ["a","b"], and column 6 when a space follows the comma.
    options.extra_values = ExtraValues::TrailingCharacters;
    ZORVEK_TRY(read_record(source, "Wrapper", fields, options));
    return record;
}

TEST(JsonRecords, ArrayFormOfOneFieldWithTrailingValuesRefused) {
    const Case cases[] = {
        {R"(["a"])", "a"},
        {R"([])", "invalid length 0, expected struct Wrapper with 1 element at line 1 column 2"},
        // The extra value is refused before it is read, so even malformed JSON there is not reached.
        {R"(["a","b"])", "trailing characters at line 1 column 5"},
        {R"(["a", {]])", "trailing characters at line 1 column 6"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 19"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.document, read_wrapper), c.expected) << c.document;
    }
}

TEST(JsonRecords, ForbiddenArrayFormIsATypeError) {
    std::string name;
    const Field fields[] = {{"name", Presence::Required, into(name, read_string)}};
    RecordOptions options;
    options.allow_array = false;
    // With the array form forbidden only peek has run, so the error is at column 0, before the
    // opening bracket.
    auto read = read_document(R"(["x"])", [&](Source& source) { return read_record(source, "Top", fields, options); });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(format_error(read.error()), "invalid type: sequence, expected struct Top at line 1 column 0");
}

// The shape of the game manifest's reader: the top level reads "signature" at once and buffers every
// other member; the body is then read from the buffer with the position of the closing brace.
struct Document {
    Signature signature;
    std::string version;
    std::vector<Entry> files;
};

Result<Document> read_manifest_like(Source& source) {
    Document document;
    // Collects every top-level member except signature, in document order and with repeats kept.
    std::vector<Member> body;
    const Field top[] = {
        {"signature", Presence::Required, into(document.signature, read_signature)},
    };
    RecordOptions top_options;
    top_options.allow_array = false;
    // Reads the whole value, so malformed JSON inside a buffered member fails while the top level
    // is still being read, at its place in the text.
    top_options.read_unknown = [&](std::string key, Source& inner) -> Result<void> {
        auto value = read_value(inner);
        if (!value.ok()) {
            return std::move(value).failure();
        }
        body.push_back(Member{std::move(key), std::move(value).value()});
        return {};
    };
    // The signature is checked first, so when it is missing or repeated the body is never looked
    // at.
    ZORVEK_TRY(read_record(source, "GameManifest", top, top_options));

    const Value buffered = Value::object(std::move(body));
    // source.position() is just after the top-level closing brace, because trailing whitespace is
    // not yet consumed, and every body error carries it.
    ValueReader cursor(buffered, source.position());
    const Field payload[] = {
        {"game_version", Presence::Required, into(document.version, read_string)},
        {"files", Presence::Required,
         [&](Source& inner) -> Result<void> {
             // files must be an array, and each element is one Entry in either form, appended in
             // order.
             ZORVEK_TRY(inner.begin_array());
             for (;;) {
                 auto more = inner.next_element();
                 if (!more.ok()) return std::move(more).failure();
                 if (!more.value()) return {};
                 auto entry = read_entry(inner);
                 if (!entry.ok()) return std::move(entry).failure();
                 document.files.push_back(entry.value());
             }
         }},
    };
    // Body members not in payload, such as repeated notes, are skipped under the default options.
    ZORVEK_TRY(read_record(cursor, "GameManifestPayload", payload));
    return document;
}

std::string show(const Document& d) {
    std::string out = d.version + "|" + show(d.signature);
    for (const Entry& e : d.files) {
        out += "|[" + show(e) + "]";
    }
    return out;
}

TEST(JsonRecords, BufferedBodyIsJudgedAfterTheTopLevelWithItsPosition) {
    const Case cases[] = {
        {R"({"files":[[1,true,null],{"size_bytes":2,"executable":false}],"signature":["a","s",null],"game_version":"1.0.0","notes":1,"notes":2})",
         "1.0.0|a|s|(none)|[1|x|(none)]|[2|-|(none)]"},
        // The signature is judged first, at the closing brace, before the buffered body.
        {"{\"game_version\":5}", "missing field `signature` at line 1 column 18"},
        {"{\"signature\":[\"a\",\"s\",null],\"signature\":1}", "duplicate field `signature` at line 1 column 40"},
        // Body errors carry the position after the closing brace of the top-level object.
        {"{\"signature\":[\"a\",\"s\",null]\n}", "missing field `game_version` at line 2 column 1"},
        {"{\"game_version\":\"1\",\"game_version\":\"2\",\"signature\":[\"a\",\"s\",null]}  ",
         "duplicate field `game_version` at line 1 column 66"},
        // A body member is converted when the walk meets it, so a bad first value fails before the duplicate.
        {"{\"game_version\":1,\"game_version\":\"2\",\"signature\":[\"a\",\"s\",null]}",
         "invalid type: integer `1`, expected a string at line 1 column 64"},
        {"{\"game_version\":5,\"signature\":[\"a\",\"s\",null]}",
         "invalid type: integer `5`, expected a string at line 1 column 45"},
        {"{\"game_version\":\"1\",\"files\":[[1,true]],\"signature\":[\"a\",\"s\",null]}",
         "invalid length 2, expected struct Entry with 3 elements at line 1 column 66"},
        {"{\"files\":[{\"executable\":true}],\"game_version\":\"1\",\"signature\":[\"a\",\"s\",null]}",
         "missing field `size_bytes` at line 1 column 77"},
        // Malformed JSON inside a buffered member fails while the top level is read.
        {"{\"files\":[1 2],\"signature\":[\"a\",\"s\",null]}", "expected `,` or `]` at line 1 column 13"},
        {"[[\"a\",\"s\",null]]", "invalid type: sequence, expected struct GameManifest at line 1 column 0"},
    };
    // Column 66 is the closing brace of that document, not the end of its two trailing spaces.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.document, read_manifest_like), c.expected) << c.document;
    }
}

TEST(JsonRecords, NestingLimitCountsInsideIgnoredMembers) {
    // The prefix up to the colon after "ignored" is 43 bytes.
    std::string ok = "{\"algorithm\":\"a\",\"signature\":\"s\",\"ignored\":";
    // deep is copied before any bracket is added, so it shares only the prefix.
    std::string deep = ok;
    for (int i = 0; i < 126; ++i) ok += "[";
    for (int i = 0; i < 126; ++i) ok += "]";
    ok += "}";
    for (int i = 0; i < 127; ++i) deep += "[";
    for (int i = 0; i < 127; ++i) deep += "]";
    deep += "}";
    EXPECT_EQ(outcome(ok, read_signature), "a|s|(none)");
    // 126 arrays inside the object make 127 levels and pass; with 127 arrays the last bracket is
    // the 128th level, at 43 + 127 = 170.
    EXPECT_EQ(outcome(deep, read_signature), "recursion limit exceeded at line 1 column 170");
}

}  // namespace
}  // namespace zorvek::json
