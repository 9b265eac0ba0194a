/*
 * Tests the game manifest writer and reader. Golden pretty and compact texts must be written
 * exactly and read back equal. Value types are normalised on write. Unknown members and positional
 * entries are accepted, and each refusal has a fixed message. Payload errors and the nesting limit
 * must stand at the right place. The streaming reader deserialize_game_manifest is compared, on
 * its own and nested in an enclosing object, with read_manifest_buffered over thousands of altered
 * texts and over a list of 12000 entries. manifest_of, manifest_error, read_manifest and replaced
 * come from the shared fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "buffered_manifest_reader.hpp"
#include "manifest_fixture.hpp"
#include "zorvek/contract/canonical_payload.hpp"
#include "zorvek/contract/game_manifest.hpp"

namespace zorvek::contract {
namespace {

using test::kCompactManifest;
using test::kDigestA;
using test::kPrettyManifest;
using test::manifest_error;
using test::manifest_of;
using test::replaced;

// Writes the manifest into an empty string with the given layout and returns that text.
std::string written(const GameManifest& manifest, json::Layout layout) {
    std::string out;
    serialize_game_manifest(out, manifest, layout);
    return out;
}

TEST(GameManifestWriter, WritesTheGoldenPrettyAndCompactForms) {
    const GameManifest manifest = manifest_of(kCompactManifest);
    // The compact fixture is written back byte for byte, so reading and then writing it loses
    // nothing.
    EXPECT_EQ(written(manifest, json::Layout::Pretty), kPrettyManifest);
    EXPECT_EQ(written(manifest, json::Layout::Compact), kCompactManifest);
}

TEST(GameManifestWriter, ReadingEitherLayoutBackGivesAnEqualManifestAndPayload) {
    const GameManifest manifest = manifest_of(kCompactManifest);
    for (const auto layout : {json::Layout::Pretty, json::Layout::Compact}) {
        const GameManifest again = manifest_of(written(manifest, layout));
        EXPECT_EQ(again, manifest);
        EXPECT_EQ(canonical_signing_payload(again.payload).value(), canonical_signing_payload(manifest.payload).value());
    }
}

TEST(GameManifestWriter, NormalisesValueTypesAndWritesEmptyListsAndNulls) {
    // A lower-case t, a ".500" fraction and a "+00:00" offset must be written as "T", ".5" and
    // "Z"; the upper-case digest must come out in lower case; and an absent key_id must come out
    // as null.
    std::string text = replaced(kCompactManifest, "2025-03-01T10:00:00Z", "2025-03-01t10:00:00.500+00:00");
    text = replaced(text, R"("sha256":"0123456789abcdef)", R"("sha256":"0123456789ABCDEF)");
    text = replaced(text, R"(,"key_id":"dev-1")", "");
    const GameManifest manifest = manifest_of(text);
    const std::string compact = written(manifest, json::Layout::Compact);
    EXPECT_NE(compact.find(R"("published_at_utc":"2025-03-01T10:00:00.5Z")"), std::string::npos) << compact;
    EXPECT_NE(compact.find(R"("sha256":"0123456789abcdef0123)"), std::string::npos) << compact;
    EXPECT_NE(compact.find(R"("key_id":null})"), std::string::npos) << compact;

    GameManifest empty = manifest;
    empty.payload.files.clear();
    const std::string pretty = written(empty, json::Layout::Pretty);
    // An empty list is written as "[]" on its own member line, and the pretty text reads back to
    // the same manifest.
    EXPECT_NE(pretty.find("\n  \"files\": [],\n"), std::string::npos) << pretty;
    EXPECT_EQ(manifest_of(pretty), empty);
}

TEST(GameManifestReader, IgnoresUnknownMembersEverywhereAndAcceptsPositionalEntries) {
    const GameManifest expected = manifest_of(kCompactManifest);
    // Unknown keys may repeat ("notes" and "mode" each appear twice), unlike known keys, which are
    // refused as duplicates below.
    const std::string with_unknown =
        replaced(replaced(replaced(kCompactManifest, R"({"manifest_version":1,)",
                                   R"({"notes":[1,{"a":null}],"manifest_version":1,"notes":"again",)"),
                          R"("executable":true,)", R"("executable":true,"mode":"x","mode":1,)"),
                 R"("key_id":"dev-1")", R"("key_id":"dev-1","comment":{})");
    EXPECT_EQ(manifest_of(with_unknown), expected);
    // Unknown members are not kept, so writing gives the plain fixture again.
    EXPECT_EQ(written(manifest_of(with_unknown), json::Layout::Compact), kCompactManifest);

    // Absent optional members read like null ones.
    const std::string absent = replaced(kCompactManifest, R"(,"previous_sha256":null,"permissions_mode":null)", "");
    EXPECT_EQ(manifest_of(absent), expected);

    // A file entry and the signature block given as arrays of their values in declared order.
    const std::string positional =
        replaced(replaced(kCompactManifest,
                          R"({"path":"data/a.pak","size_bytes":10,"sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210","executable":false,"compressed":false,"relative_url":"game/files/1.2.0/data/a.pak","previous_sha256":null,"permissions_mode":null})",
                          R"(["data/a.pak",10,"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",false,false,"game/files/1.2.0/data/a.pak",null,null])"),
                 R"({"algorithm":"ed25519","signature":"c2lnbmF0dXJlLXRleHQtMTIzNA==","key_id":"dev-1"})",
                 R"(["ed25519","c2lnbmF0dXJlLXRleHQtMTIzNA==","dev-1"])");
    EXPECT_EQ(manifest_of(positional), expected);
    // Changing one entry's mode shows the field is read from the text and not left at a default.
    EXPECT_EQ(manifest_of(replaced(kCompactManifest, R"("permissions_mode":493)", R"("permissions_mode":420)"))
                  .payload.files[0]
                  .permissions_mode,
              420u);
}

TEST(GameManifestReader, RefusesWithTheReadersOwnTexts) {
    const std::string signature = R"("signature":{"algorithm":"ed25519","signature":"c2lnbmF0dXJlLXRleHQtMTIzNA==","key_id":"dev-1"})";
    struct Case {
        std::string text;
        std::string message;
    };
    // 4294967296 is one past the u32 range and is refused as an invalid integer value, while
    // 18446744073709551616 is past u64 and is reported as a floating point, so the two numeric
    // cases give different kinds of message.
    const Case cases[] = {
        {replaced(kCompactManifest, R"("channel":"stable",)", R"("product":"zorvek-online-game","channel":"stable",)"),
         "duplicate field `product`"},
        {replaced(kCompactManifest, R"("total_size_bytes":1034,)", "\"total_size_bytes\":1034," + signature + ","),
         "duplicate field `signature`"},
        // The signature is judged before any payload member.
        {R"({"manifest_version":1})", "missing field `signature`"},
        {"{" + signature + "}", "missing field `manifest_version`"},
        {replaced(kCompactManifest, R"("total_size_bytes":1034,)", ""), "missing field `total_size_bytes`"},
        {replaced(kCompactManifest, R"("relative_url":"game/files/1.2.0/data/a.pak",)", ""),
         "missing field `relative_url`"},
        {replaced(kCompactManifest, R"("algorithm":"ed25519",)", ""), "missing field `algorithm`"},
        {replaced(kCompactManifest, R"("base_url":"http://127.0.0.1:7878/")", R"("base_url":null)"),
         "invalid type: null, expected a string"},
        {replaced(kCompactManifest, signature, R"("signature":null)"),
         "invalid type: null, expected struct ManifestSignature"},
        {replaced(kCompactManifest, R"("executable":true)", R"("executable":"true")"),
         "invalid type: string \"true\", expected a boolean"},
        {replaced(kCompactManifest, R"("size_bytes":1024)", R"("size_bytes":1.0)"),
         "invalid type: floating point `1.0`, expected u64"},
        {replaced(kCompactManifest, R"("manifest_version":1)", R"("manifest_version":4294967296)"),
         "invalid value: integer `4294967296`, expected u32"},
        {replaced(kCompactManifest, R"("size_bytes":1024)", R"("size_bytes":18446744073709551616)"),
         "invalid type: floating point `18446744073709551616`, expected u64"},
        {replaced(kCompactManifest, R"("product":"zorvek-online-game")", R"("product":"game")"),
         "unknown variant `game`, expected `zorvek-online-game` or `zorvek-online-launcher`"},
        {replaced(kCompactManifest, R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")",
                  R"("sha256":"0123456789abcdef")"),
         "HashMismatch: SHA-256 digest must be 64 hexadecimal characters"},
        {replaced(kCompactManifest, R"("path":"data/a.pak")", R"("path":"data/../a.pak")"),
         "PathNotAllowed: empty, current, or parent path segments are not allowed"},
        {replaced(kCompactManifest, R"("executable_path":"bin/game.exe")", R"("executable_path":"/bin/game.exe")"),
         "PathNotAllowed: absolute paths are not allowed"},
        {replaced(kCompactManifest, "2025-03-01T10:00:00Z", "2025-03-01T10:00:00+01:00"),
         "InvalidManifest: timestamp offset must be UTC"},
        {replaced(kCompactManifest, R"("game_version":"1.2.0")", R"("game_version":"v1.2.0")"),
         "InvalidManifest: semantic version is not valid SemVer"},
        {"[" + kCompactManifest + "]", "invalid type: sequence, expected struct GameManifest"},
        {"null", "invalid type: null, expected struct GameManifest"},
        {replaced(kCompactManifest, R"({"algorithm":"ed25519","signature":"c2lnbmF0dXJlLXRleHQtMTIzNA==","key_id":"dev-1"})",
                  R"(["ed25519","c2lnbmF0dXJlLXRleHQtMTIzNA=="])"),
         "invalid length 2, expected struct ManifestSignature with 3 elements"},
        {replaced(kCompactManifest, R"({"algorithm":"ed25519","signature":"c2lnbmF0dXJlLXRleHQtMTIzNA==","key_id":"dev-1"})",
                  R"("ed25519")"),
         "invalid type: string \"ed25519\", expected struct ManifestSignature"},
        {kCompactManifest + " x", "trailing characters"},
    };
    // Only the message is compared here; lines and columns are checked by the differential tests.
    for (const auto& c : cases) {
        EXPECT_EQ(manifest_error(c.text), c.message) << c.text;
    }
    // A file entry given as an array of seven values is short by one.
    EXPECT_EQ(manifest_error(replaced(kCompactManifest,
                                      R"({"path":"data/a.pak","size_bytes":10,"sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210","executable":false,"compressed":false,"relative_url":"game/files/1.2.0/data/a.pak","previous_sha256":null,"permissions_mode":null})",
                                      R"(["data/a.pak",10,"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",false,false,"game/files/1.2.0/data/a.pak",null])")),
              "invalid length 7, expected struct ManifestFile with 8 elements");
    // Trailing white space, including \r, \n and \t, is accepted, while " x" is refused as
    // trailing characters.
    EXPECT_TRUE(test::read_manifest(kCompactManifest + " \r\n\t").ok());
}

TEST(GameManifestReader, PayloadErrorsStandWhereTheObjectClosed) {
    const std::string text = "{\n\"signature\": [\"ed25519\", \"c2lnbmF0dXJlLXRleHQtMTIzNA==\", null],\n"
                             "\"product\": \"zorvek-online-game\"\n}";
    const auto manifest = test::read_manifest(text);
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error().message, "missing field `manifest_version`");
    EXPECT_EQ(manifest.error().line, 4u);
}

TEST(GameManifestReader, CountsNestingInIgnoredMembersFromTheTopLevelObject) {
    // The top-level object is level 1, so 126 arrays inside a member reach level 127.
    const auto nested = [](std::size_t depth) {
        return replaced(kCompactManifest, R"({"manifest_version":1,)",
                        "{\"notes\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"manifest_version\":1,");
    };
    // 126 nested arrays are within the limit and 127 go past it.
    EXPECT_TRUE(test::read_manifest(nested(126)).ok());
    EXPECT_EQ(manifest_error(nested(127)), "recursion limit exceeded");
}

// Texts near a sound manifest: every prefix, every line (of a pretty text) deleted, doubled or with its
// value replaced by a value of each other kind, and when asked every byte replaced by a few others.
std::vector<std::string> variants_of(const std::string& text, bool replace_bytes) {
    // Every prefix, from the empty text to the whole text, so each point where input can stop is
    // tried.
    std::vector<std::string> out;
    for (std::size_t n = 0; n <= text.size(); ++n) {
        out.push_back(text.substr(0, n));
    }
    // Byte replacement is done only when asked, because it adds up to eight texts for each byte.
    for (std::size_t i = 0; replace_bytes && i < text.size(); ++i) {
        for (const char c : {'x', '"', ',', '}', ']', '1', '{', '\n'}) {
            // Skipping the same byte avoids adding a copy of the original text.
            if (text[i] != c) {
                std::string changed = text;
                changed[i] = c;
                out.push_back(std::move(changed));
            }
        }
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // find gives npos on the last line when no newline follows; min clamps it to the end, so
        // that line is still taken. A final newline does not add an empty line, because the loop
        // stops when start reaches the size.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Every line gets a newline after it, so each joined text ends in one even when the base text
    // did not.
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string all;
        for (const auto& part : parts) {
            all += part;
            all += '\n';
        }
        return all;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto removed = lines;
        removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(i));
        out.push_back(joined(removed));
        auto doubled = lines;
        std::string copy = lines[i];
        // Adding a comma to the copy makes a doubled member line read mostly as a repeated key
        // instead of a plain syntax error.
        if (!copy.empty() && copy.back() != ',') {
            copy += ',';
        }
        doubled.insert(doubled.begin() + static_cast<std::ptrdiff_t>(i), copy);
        out.push_back(joined(doubled));
        // Only member lines of the form `"key": value` have their value replaced; any other line
        // is only deleted and doubled.
        const auto colon = lines[i].find("\": ");
        if (colon == std::string::npos) {
            continue;
        }
        // lines[i] holds the colon pattern, so it is not empty and back() is valid here.
        const bool comma = lines[i].back() == ',';
        for (const char* value : {"null", "true", "-1", "1.5", "4294967296", "\"x\"", "\"zorvek-online-game\"", "[]",
                                  "{}", "[null]", "{\"stable\": {}}", "{\"stable\": null}", "{\"a\": 1, \"b\": 2}"}) {
            auto changed = lines;
            // colon + 3 keeps the key, its closing quote, the colon and the space, then puts in
            // the new value and the old comma.
            changed[i] = lines[i].substr(0, colon + 3) + value + (comma ? "," : "");
            out.push_back(joined(changed));
        }
    }
    return out;
}

// The streaming reader must read and refuse exactly as the plain buffered one: the same manifest, or the
// same error text at the same line and column, on its own and nested in an enclosing document.
TEST(GameManifestReader, ReadsAndRefusesExactlyAsTheBufferedReader) {
    std::size_t read = 0;
    std::size_t refused = 0;
    // Comparing addresses picks out the compact base, the only one that gets byte replacement.
    for (const std::string* base : {&kCompactManifest, &kPrettyManifest}) {
        for (const std::string& text : variants_of(*base, base == &kCompactManifest)) {
            for (const bool nested : {false, true}) {
                const auto streamed = test::read_manifest_text(text, nested, deserialize_game_manifest);
                const auto buffered = test::read_manifest_text(text, nested, test::read_manifest_buffered);
                // When only one reader fails, the error of the one that failed is printed.
                ASSERT_EQ(streamed.ok(), buffered.ok())
                    << text << "\n" << (streamed.ok() ? json::format_error(buffered.error())
                                                      : json::format_error(streamed.error()));
                if (streamed.ok()) {
                    ASSERT_EQ(streamed.value(), buffered.value()) << text;
                    ++read;
                } else {
                    ASSERT_EQ(json::format_error(streamed.error()), json::format_error(buffered.error())) << text;
                    ++refused;
                }
            }
        }
    }
    // Both roads are taken many times over.
    EXPECT_GT(read, 100u);
    // The counts show that the variants reach both the reading and the refusing path, not just one
    // of them.
    EXPECT_GT(refused, 10000u);
}

// A manifest with many entries has them read on several threads; it must still read and refuse exactly
// as the buffered reader does: the first refused entry in list order decides the error, wherever the
// others stand, and texts the in-place read must not take (a "files" given twice, elements too small to
// be entries) are read as before.
TEST(GameManifestReader, ReadsManyEntriesExactlyAsTheBufferedReader) {
    constexpr std::size_t kEntries = 12000;
    // Each entry gets its own path "d/fN" and a matching relative_url, so entries differ by index.
    const auto entry = [](std::size_t index) {
        const std::string name = "d/f" + std::to_string(index);
        return R"({"path":")" + name + R"(","size_bytes":1,"sha256":")" + std::string(kDigestA) +
               R"(","executable":false,"compressed":false,"relative_url":"game/files/)" + name +
               R"(","previous_sha256":null,"permissions_mode":null})";
    };
    // The entries of a text, some of them replaced; `before` stands at the head of the list.
    const auto manifest_text = [&](const std::vector<std::pair<std::size_t, std::string>>& replaced_entries,
                                   const std::string& before, const std::string& extra_member) {
        // `before` is put in front of entry 0, which has no separator of its own, so `before` must
        // end with its own comma.
        std::string files = before;
        for (std::size_t i = 0; i < kEntries; ++i) {
            std::string text = entry(i);
            // When one index is listed twice, the later replacement wins.
            for (const auto& [index, replacement] : replaced_entries) {
                if (index == i) {
                    text = replacement;
                }
            }
            files += (i == 0 ? "" : ",\n    ") + text;
        }
        // executable_path names entry 0, and total_size_bytes 12000 is the sum of 12000 one-byte
        // entries. The signature comes last, so the payload members are read before it.
        return "{\"manifest_version\":1,\"product\":\"zorvek-online-game\",\"game_version\":\"1.2.0\","
               "\"channel\":\"stable\",\"platform\":\"windows\",\"architecture\":\"x86_64\","
               "\"published_at_utc\":\"2025-03-01T10:00:00Z\",\"base_url\":\"http://127.0.0.1:7878/\","
               "\"files\":[\n    " +
               files + "],\n" + extra_member +
               "\"executable_path\":\"d/f0\",\"total_size_bytes\":12000,"
               "\"signature\":{\"algorithm\":\"ed25519\",\"signature\":\"c2lnbmF0dXJlLXRleHQtMTIzNA==\","
               "\"key_id\":null}}";
    };
    // The refused entries sit early, in the middle and at the very last index, 11999.
    const std::string bad_path = replaced(entry(3000), "\"d/f3000\"", "\"d/../f\"");
    const std::string missing_size = replaced(entry(9000), "\"size_bytes\":1,", "");
    const std::string wrong_kind = replaced(entry(11999), "\"size_bytes\":1", "\"size_bytes\":\"1\"");
    // The size is given as the string "1", so this positional entry is refused; the sound case
    // below puts the number 1 in its place.
    const std::string array_form = R"(["d/f7","1","0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",false,false,"u",null,null])";
    struct Case {
        const char* name;
        std::string text;
    };
    // Cases 2 and 3 swap which fault comes first in the list, so the error must follow list order,
    // whatever the order in which the entries finish reading.
    const Case cases[] = {
        {"every entry sound", manifest_text({}, "", "")},
        {"a sound entry in array form", manifest_text({{7, replaced(array_form, "\"1\"", "1")}}, "", "")},
        {"a bad path before a missing size", manifest_text({{3000, bad_path}, {9000, missing_size}}, "", "")},
        {"a missing size before a bad path",
         manifest_text({{3000, replaced(entry(3000), "\"size_bytes\":1,", "")},
                        {9000, replaced(entry(9000), "\"d/f9000\"", "\"d/../f\"")}},
                       "", "")},
        {"a refused last entry", manifest_text({{11999, wrong_kind}}, "", "")},
        {"a refused entry in array form", manifest_text({{7, array_form}, {8000, bad_path}}, "", "")},
        {"refusals in every part of the list",
         manifest_text({{2100, missing_size}, {2101, bad_path}, {6000, wrong_kind}, {11000, bad_path}}, "", "")},
        {"a small element before the entries", manifest_text({}, "1,\n    ", "")},
        {"\"files\" given again after the list", manifest_text({}, "", "\"files\":[],\n")},
        {"\"files\" given again with a refused entry",
         manifest_text({{5000, bad_path}}, "", "\"files\":[" + missing_size + "],\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool nested : {false, true}) {
            const auto streamed = test::read_manifest_text(c.text, nested, deserialize_game_manifest);
            const auto buffered = test::read_manifest_text(c.text, nested, test::read_manifest_buffered);
            ASSERT_EQ(streamed.ok(), buffered.ok()) << (streamed.ok() ? json::format_error(buffered.error())
                                                                      : json::format_error(streamed.error()));
            if (streamed.ok()) {
                EXPECT_EQ(streamed->payload.files.size(), kEntries);
                // EXPECT_TRUE on == prints no operand values on failure, so the 12000 entries are
                // not written out.
                EXPECT_TRUE(streamed.value() == buffered.value());
            } else {
                EXPECT_EQ(json::format_error(streamed.error()), json::format_error(buffered.error()));
                // The value rule of the error must match too, not only its formatted text.
                EXPECT_EQ(streamed.error().value_rule, buffered.error().value_rule);
            }
        }
    }
    // The first case reads, the refusals name what their first refused entry breaks.
    EXPECT_TRUE(test::read_manifest(cases[0].text).ok());
    // With the bad path at 3000 before the missing size at 9000, the path error wins, and the
    // swapped case 3 reports the missing size.
    EXPECT_EQ(test::read_manifest(cases[2].text).error().message,
              "PathNotAllowed: empty, current, or parent path segments are not allowed");
    EXPECT_EQ(test::read_manifest(cases[3].text).error().message, "missing field `size_bytes`");
}

}  // namespace
}  // namespace zorvek::contract
