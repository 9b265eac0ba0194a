/*
 * Tests that canonical_signing_payload builds the signing text from the parsed manifest values and
 * not from the text that was received. A manifest with shuffled members, extra white space,
 * escapes, an unknown member, upper-case digests, a positional file entry and a numeric zero
 * offset must give one fixed compact payload. That payload has members in declared order,
 * lower-case digests and a Z timestamp, and leaves out the signature block. The other tests check
 * that write_canonical_signing_payload replaces whatever its buffer held, and which bytes are
 * escaped.
 */
#include <gtest/gtest.h>

#include "manifest_fixture.hpp"
#include "zorvek/contract/canonical_payload.hpp"

namespace zorvek::contract {
namespace {

using test::manifest_of;
using test::replaced;

// Members in another order, white space everywhere, escaped solidi and letters, an unknown member,
// upper-case digests, a positional file entry and a zero offset written in digits.
const std::string kShuffledManifest = "{\r\n"
    "  \"signature\" :   {\"key_id\" : null , \"signature\":\"c2lnbmF0dXJlLXRleHQtMTIzNA==\", \"algorithm\" : \"ed25519\"},\n"
    "  \"total_size_bytes\"\t:\t1034,\n"
    "  \"files\" : [\n"
    "    {\n"
    "      \"relative_url\" : \"game\\/files\\/1.2.0\\/bin\\/game.exe\",\n"
    "      \"permissions_mode\": 493,\n"
    "      \"compressed\" : false,\n"
    "      \"sha256\" : \"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\",\n"
    "      \"unknown\" : {\"deep\": [true, false, null]},\n"
    "      \"executable\" : true,\n"
    "      \"size_bytes\" : 1024,\n"
    "      \"path\" : \"bin\\/game.exe\",\n"
    "      \"previous_sha256\" : \"FEDCBA9876543210fedcba9876543210FEDCBA9876543210fedcba9876543210\"\n"
    "    },\n"
    "    [ \"data\\/\\u00e9t\\u00E9 \\\"q\\\".pak\", 10,\n"
    "      \"FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210\", false, true,\n"
    "      \"game/files/1.2.0/data/%C3%A9t%C3%A9.pak\", null, null ]\n"
    "  ],\n"
    "  \"base_url\" : \"http:\\/\\/127.0.0.1:7878\\/\",\n"
    "  \"notes\" : \"ignored \\u0001\",\n"
    "  \"architecture\" : \"x86_64\",\n"
    "  \"platform\" : \"windows\",\n"
    "  \"published_at_utc\" : \"2025-03-01T10:00:00.000+00:00\",\n"
    "  \"executable_path\" : \"bin\\/game.exe\",\n"
    "  \"channel\" : \"stable\",\n"
    "  \"game_version\" : \"1.2.0\",\n"
    "  \"product\" : \"zorvek-online-game\",\n"
    "  \"manifest_version\" : 1\n"
    "}\n";

const std::string kShuffledPayload =
    R"({"manifest_version":1,"product":"zorvek-online-game","game_version":"1.2.0","channel":"stable",)"
    R"("platform":"windows","architecture":"x86_64","published_at_utc":"2025-03-01T10:00:00Z",)"
    R"("base_url":"http://127.0.0.1:7878/","files":[)"
    R"({"path":"bin/game.exe","size_bytes":1024,"sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
    R"("executable":true,"compressed":false,"relative_url":"game/files/1.2.0/bin/game.exe",)"
    R"("previous_sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210","permissions_mode":493},)"
    "{\"path\":\"data/\xc3\xa9t\xc3\xa9 \\\"q\\\".pak\",\"size_bytes\":10,"
    R"("sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",)"
    R"("executable":false,"compressed":true,"relative_url":"game/files/1.2.0/data/%C3%A9t%C3%A9.pak",)"
    R"("previous_sha256":null,"permissions_mode":null}],)"
    R"("executable_path":"bin/game.exe","total_size_bytes":1034})";

TEST(CanonicalPayload, IsComputedFromParsedValuesNotFromTheReceivedText) {
    const GameManifest manifest = manifest_of(kShuffledManifest);
    const auto payload = canonical_signing_payload(manifest.payload);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload.value(), kShuffledPayload);

    // The signature block takes no part.
    GameManifest resigned = manifest;
    // Replacing the whole signature leaves the payload unchanged.
    resigned.signature = ManifestSignature{"other", "x", "key"};
    EXPECT_EQ(canonical_signing_payload(resigned.payload).value(), kShuffledPayload);
}

TEST(CanonicalPayload, WrittenIntoABufferReplacesWhatItHeld) {
    const GameManifest manifest = manifest_of(kShuffledManifest);
    std::string reserved_only;
    reserved_only.reserve(4096);
    // The buffers differ in content, size and reserved capacity, none of which may show in the
    // output.
    const std::string buffers[] = {
        std::string(),
        kShuffledManifest,                         // larger than the payload
        "stale bytes",                             // smaller than the payload
        std::string(kShuffledPayload.size(), 'x'),  // exactly its size
        reserved_only,
    };
    // Each buffer is taken by value, so every pass starts from a fresh copy of its case.
    for (std::string buffer : buffers) {
        SCOPED_TRACE("buffer of " + std::to_string(buffer.size()) + " bytes");
        ASSERT_TRUE(write_canonical_signing_payload(manifest.payload, buffer).ok());
        EXPECT_EQ(buffer, kShuffledPayload);
        // A second payload into the same buffer leaves nothing of the first.
        GameManifest smaller = manifest;
        // Dropping the last file makes the second payload shorter than the first, so any leftover
        // tail would show in the comparison.
        smaller.payload.files.pop_back();
        ASSERT_TRUE(write_canonical_signing_payload(smaller.payload, buffer).ok());
        EXPECT_EQ(buffer, canonical_signing_payload(smaller.payload).value());
    }
}

TEST(CanonicalPayload, EscapesOnlyQuotesBackslashesAndControlBytes) {
    GameManifest manifest = manifest_of(test::kCompactManifest);
    // Holds a tab, 0x1F, DEL, a solidus, a backslash, \b, \f, \n, \r, 0x01 and bytes above 0x7F.
    // Of these, only DEL, the solidus and the high bytes must pass through unescaped.
    manifest.payload.base_url = "a\tb\x1f" "c\x7f/\\\b\f\n\r\x01\xe2\x82\xac";
    manifest.payload.files.clear();
    // With no files and a zero total, the whole tail of the payload is known and can be matched in
    // one piece.
    manifest.payload.total_size_bytes = 0;
    const std::string payload = canonical_signing_payload(manifest.payload).value();
    EXPECT_NE(payload.find("\"base_url\":\"a\\tb\\u001fc\x7f/\\\\\\b\\f\\n\\r\\u0001\xe2\x82\xac\",\"files\":[],"
                           "\"executable_path\":\"bin/game.exe\",\"total_size_bytes\":0}"),
              std::string::npos)
        << payload;
    // rfind from position 0 is a starts-with check: the payload still opens with manifest_version.
    EXPECT_EQ(payload.rfind("{\"manifest_version\":1,", 0), 0u) << payload;
}

TEST(CanonicalPayload, AnEmbeddedNulIsWrittenAsAnEscape) {
    GameManifest manifest = manifest_of(test::kCompactManifest);
    // The three-argument constructor keeps the NUL byte; a plain C-string literal would stop at
    // "x".
    manifest.payload.base_url = std::string("x\0y", 3);
    const std::string payload = canonical_signing_payload(manifest.payload).value();
    EXPECT_NE(payload.find("\"base_url\":\"x\\u0000y\""), std::string::npos) << payload;
}

}  // namespace
}  // namespace zorvek::contract
