#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "zorvek/contract/json_values.hpp"
#include "zorvek/json/record.hpp"

namespace zorvek::contract {
namespace {

// Reads a whole document with `read` and shows the outcome: "ok " and `show(value)`, or the display
// text of the failure.
template <class Read, class Show>
std::string outcome(std::string_view document, Read read, Show show) {
    auto result = json::read_document(document, read);
    if (!result.ok()) {
        return json::format_error(result.error());
    }
    return "ok " + show(result.value());
}

template <class T>
std::string held_text(const T& value) {
    return value.as_str();
}

template <class T>
std::string optional_text(const std::optional<T>& value) {
    if (!value) return "none";
    if constexpr (std::is_same_v<T, std::string>) {
        return "\"" + *value + "\"";
    } else {
        return value->as_str();
    }
}

template <class E>
std::string enum_text(E value) {
    return std::string(to_text(value));
}

struct Case {
    std::string_view document;
    std::string_view expected;
};

constexpr const char* kLower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(JsonValueReaders, DigestsAreHeldInLowerCaseOrRefusedWithTheContractError) {
    const std::string upper = "\"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\"";
    EXPECT_EQ(outcome(upper, read_json_sha256_hex, held_text<Sha256Hex>), std::string("ok ") + kLower);
    const Case cases[] = {
        {"\"abc\"", "HashMismatch: SHA-256 digest must be 64 hexadecimal characters at line 1 column 5"},
        {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
        {"null", "invalid type: null, expected a string at line 1 column 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.document, read_json_sha256_hex, held_text<Sha256Hex>), c.expected) << c.document;
    }

    // A bad digest inside a record fails the whole read with the contract error and the position.
    std::optional<Sha256Hex> digest;
    const json::Field fields[] = {{"sha256", json::Presence::Required, json::into(digest, read_json_sha256_hex)}};
    const auto read_file = [&](json::Source& source) { return json::read_record(source, "ManifestFile", fields); };
    const auto bad = json::read_document("{\n  \"sha256\": \"XYZ\"\n}", read_file);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(json::format_error(bad.error()),
              "HashMismatch: SHA-256 digest must be 64 hexadecimal characters at line 2 column 17");
}

TEST(JsonValueReaders, BufferedDigestsReportTheGivenPosition) {
    const json::Position where{3, 7};
    const auto good = read_content_sha256_hex(json::Value::string(std::string(kLower)), where);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value().as_str(), kLower);

    const auto bad = read_content_sha256_hex(json::Value::string("g"), where);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(json::format_error(bad.error()),
              "HashMismatch: SHA-256 digest must be 64 hexadecimal characters at line 3 column 7");
    const auto number = read_content_sha256_hex(json::Value::number("12"), where);
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(json::format_error(number.error()), "invalid type: integer `12`, expected a string at line 3 column 7");
}

TEST(JsonValueReaders, VersionsTimestampsAndPaths) {
    const Case versions[] = {
        {"\"1.2.3+build.007\"", "ok 1.2.3+build.007"},
        {"\"1.2.3-01\"", "InvalidManifest: semantic version is not valid SemVer at line 1 column 10"},
        {"\"\"", "InvalidManifest: semantic version must not be empty or padded at line 1 column 2"},
        {"[]", "invalid type: sequence, expected a string at line 1 column 0"},
    };
    for (const auto& c : versions) {
        EXPECT_EQ(outcome(c.document, read_json_semantic_version, held_text<SemanticVersion>), c.expected)
            << c.document;
    }
    const Case timestamps[] = {
        {"\"2025-03-01 10:00:00.500z\"", "ok 2025-03-01T10:00:00.5Z"},
        {"\"2025-03-01T10:00:00+03:00\"", "InvalidManifest: timestamp offset must be UTC at line 1 column 27"},
        {"\"2025-03-01\"", "InvalidManifest: timestamp must be RFC3339 at line 1 column 12"},
    };
    for (const auto& c : timestamps) {
        EXPECT_EQ(outcome(c.document, read_json_utc_timestamp, held_text<UtcTimestamp>), c.expected) << c.document;
    }
    const Case paths[] = {
        {"\"game/bin/game.exe\"", "ok game/bin/game.exe"},
        {"\"a\\\\b\"", "PathNotAllowed: backslash path separators are not allowed at line 1 column 6"},
        {"\"a\\tb\"", "PathNotAllowed: control characters are not allowed in paths at line 1 column 6"},
    };
    for (const auto& c : paths) {
        EXPECT_EQ(outcome(c.document, read_json_managed_path, held_text<ManagedPath>), c.expected) << c.document;
    }
}

TEST(JsonValueReaders, OptionalReadersTakeNullAsNoValueAndJudgeEveryString) {
    EXPECT_EQ(outcome("null", read_json_optional_string, optional_text<std::string>), "ok none");
    EXPECT_EQ(outcome("\"\"", read_json_optional_string, optional_text<std::string>), "ok \"\"");
    EXPECT_EQ(outcome("1", read_json_optional_string, optional_text<std::string>),
              "invalid type: integer `1`, expected a string at line 1 column 1");

    EXPECT_EQ(outcome(" null ", read_json_optional_version, optional_text<SemanticVersion>), "ok none");
    EXPECT_EQ(outcome("\"1.0.0-rc.1\"", read_json_optional_version, optional_text<SemanticVersion>), "ok 1.0.0-rc.1");
    EXPECT_EQ(outcome("\"\"", read_json_optional_version, optional_text<SemanticVersion>),
              "InvalidManifest: semantic version must not be empty or padded at line 1 column 2");

    EXPECT_EQ(outcome("null", read_json_optional_timestamp, optional_text<UtcTimestamp>), "ok none");
    EXPECT_EQ(outcome("\"2025-03-01T10:00:00.000-00:00\"", read_json_optional_timestamp, optional_text<UtcTimestamp>),
              "ok 2025-03-01T10:00:00Z");
    EXPECT_EQ(outcome("\"\"", read_json_optional_timestamp, optional_text<UtcTimestamp>),
              "InvalidManifest: timestamp must be RFC3339 at line 1 column 2");
    EXPECT_EQ(outcome("false", read_json_optional_timestamp, optional_text<UtcTimestamp>),
              "invalid type: boolean `false`, expected a string at line 1 column 5");

    EXPECT_EQ(outcome("null", read_json_optional_sha256_hex, optional_text<Sha256Hex>), "ok none");
    EXPECT_EQ(outcome("\"0\"", read_json_optional_sha256_hex, optional_text<Sha256Hex>),
              "HashMismatch: SHA-256 digest must be 64 hexadecimal characters at line 1 column 3");
}

TEST(JsonEnumReaders, StringAndSingleMemberObjectForms) {
    const std::string channels = "expected one of `stable`, `beta`, `development`";
    const Case cases[] = {
        {"\"beta\"", "ok beta"},
        {"\"\\u0062eta\"", "ok beta"},  // escapes are resolved before matching
        {" { \"development\" : null } ", "ok development"},
        {"\"Stable\"", "unknown variant `Stable`, expected one of `stable`, `beta`, `development` at line 1 column 8"},
        {"\" stable\"", "unknown variant ` stable`, expected one of `stable`, `beta`, `development` at line 1 column 9"},
        {"{\"Beta\": null}", "unknown variant `Beta`, expected one of `stable`, `beta`, `development` at line 1 column 7"},
        {"{\"development\": 1}", "invalid type: integer `1`, expected null at line 1 column 17"},
        {"{\"development\": {}}", "invalid type: map, expected null at line 1 column 16"},
        {"{\"development\": null, \"beta\": null}",
         "invalid value: map, expected map with a single key at line 1 column 29"},
        {"{}", "invalid value: map, expected map with a single key at line 1 column 2"},
        {"1", "invalid type: integer `1`, expected string or map at line 1 column 1"},
        {"null", "invalid type: null, expected string or map at line 1 column 4"},
        {"[\"beta\"]", "invalid type: sequence, expected string or map at line 1 column 0"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.document, read_json_update_channel, enum_text<UpdateChannel>), c.expected) << c.document;
    }
    EXPECT_EQ(outcome("\"zorvek-online-launcher\"", read_json_product, enum_text<Product>), "ok zorvek-online-launcher");
    EXPECT_EQ(outcome("\"game\"", read_json_product, enum_text<Product>),
              "unknown variant `game`, expected `zorvek-online-game` or `zorvek-online-launcher` at line 1 column 6");
    EXPECT_EQ(outcome("{\"macos\":null}", read_json_platform, enum_text<Platform>), "ok macos");
    EXPECT_EQ(outcome("7", read_json_platform, enum_text<Platform>),
              "invalid type: integer `7`, expected string or map at line 1 column 1");
    EXPECT_EQ(outcome("\"aarch64\"", read_json_architecture, enum_text<Architecture>), "ok aarch64");
    EXPECT_EQ(outcome("\"arm64\"", read_json_architecture, enum_text<Architecture>),
              "unknown variant `arm64`, expected `x86_64` or `aarch64` at line 1 column 7");
}

TEST(JsonEnumReaders, BufferedValuesAlsoTakeAnEmptyObject) {
    const json::Position where{4, 2};
    const auto read_buffered = [&](const json::Value& value) {
        json::ValueReader reader(value, where);
        auto platform = read_json_platform(reader);
        return platform.ok() ? "ok " + enum_text(platform.value()) : json::format_error(platform.error());
    };
    const auto object = [](std::vector<json::Member> members) { return json::Value::object(std::move(members)); };
    EXPECT_EQ(read_buffered(json::Value::string("linux")), "ok linux");
    EXPECT_EQ(read_buffered(object({{"windows", object({})}})), "ok windows");
    EXPECT_EQ(read_buffered(object({{"windows", json::Value::null()}})), "ok windows");
    EXPECT_EQ(read_buffered(object({{"windows", object({{"x", json::Value::null()}})}})),
              "invalid value: map, expected null or empty map at line 4 column 2");
    EXPECT_EQ(read_buffered(object({})), "invalid value: map, expected map with a single key at line 4 column 2");
    EXPECT_EQ(read_buffered(object({{"linux", json::Value::null()}, {"macos", json::Value::null()}})),
              "invalid value: map, expected map with a single key at line 4 column 2");
    EXPECT_EQ(read_buffered(json::Value::number("1")),
              "invalid type: integer `1`, expected string or map at line 4 column 2");
    EXPECT_EQ(read_buffered(json::Value::string("Linux")),
              "unknown variant `Linux`, expected one of `windows`, `linux`, `macos` at line 4 column 2");
}

TEST(JsonNumberReaders, WholeNumbersOfTheDocuments) {
    const auto show = [](auto value) { return std::to_string(value); };
    const Case u64_cases[] = {
        {"18446744073709551615", "ok 18446744073709551615"},
        {"0", "ok 0"},
        {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
        {"18446744073709551616", "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 20"},
        {"\"1\"", "invalid type: string \"1\", expected u64 at line 1 column 3"},
    };
    for (const auto& c : u64_cases) {
        EXPECT_EQ(outcome(c.document, read_json_u64, show), c.expected) << c.document;
    }
    const Case i32_cases[] = {
        {"-2147483648", "ok -2147483648"},
        {"2147483647", "ok 2147483647"},
        {"2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {"-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        {"1e3", "invalid type: floating point `1e3`, expected i32 at line 1 column 3"},
        {"true", "invalid type: boolean `true`, expected i32 at line 1 column 4"},
    };
    for (const auto& c : i32_cases) {
        EXPECT_EQ(outcome(c.document, read_json_i32, show), c.expected) << c.document;
    }
}

}  // namespace
}  // namespace zorvek::contract
