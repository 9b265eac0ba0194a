#include <gtest/gtest.h>

#include "manifest_fixture.hpp"
#include "zorvek/contract/latest_release_pointer.hpp"

namespace zorvek::contract {
namespace {

using test::replaced;

const std::string kPointer =
    R"({"product":"zorvek-online-game","channel":"stable","latest_version":"1.2.0",)"
    R"("manifest_url":"http://127.0.0.1:7878/game/manifests/1.2.0.json",)"
    R"("manifest_sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
    R"("signature":{"algorithm":"ed25519","signature":"c2lnbmF0dXJlLXRleHQtMTIzNA==","key_id":null},)"
    R"("published_at_utc":"2025-01-02T03:04:05Z","minimum_launcher_version":null,"notes_url":null})";

json::Result<LatestReleasePointer> read_pointer(std::string_view text) {
    return json::read_document(text, deserialize_latest_release_pointer);
}

LatestReleasePointer pointer_of(std::string_view text) {
    auto pointer = read_pointer(text);
    if (!pointer.ok()) {
        ADD_FAILURE() << json::format_error(pointer.error()) << "\n" << text;
        return read_pointer(kPointer).value();
    }
    return std::move(pointer).value();
}

TEST(LatestReleasePointer, ReadsBothFormsAndWritesEveryMember) {
    const LatestReleasePointer pointer = pointer_of(kPointer);
    EXPECT_EQ(pointer.product, Product::Game);
    EXPECT_EQ(pointer.latest_version.as_str(), "1.2.0");
    EXPECT_FALSE(pointer.minimum_launcher_version.has_value());
    EXPECT_FALSE(pointer.notes_url.has_value());
    EXPECT_FALSE(pointer.signature.key_id.has_value());
    EXPECT_TRUE(validate_release_pointer(pointer).ok());

    std::string compact;
    json::Writer writer(compact, json::Layout::Compact);
    serialize_latest_release_pointer(writer, pointer);
    EXPECT_EQ(compact, kPointer);

    // Absent optional members, an unknown member, and the positional form read the same.
    EXPECT_EQ(pointer_of(replaced(kPointer, R"(,"minimum_launcher_version":null,"notes_url":null)", R"(,"extra":[{}])")),
              pointer);
    const std::string positional =
        R"(["zorvek-online-game","stable","1.2.0","http://127.0.0.1:7878/game/manifests/1.2.0.json",)"
        R"("0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef",)"
        R"(["ed25519","c2lnbmF0dXJlLXRleHQtMTIzNA==",null],"2025-01-02T03:04:05+00:00",null,null])";
    EXPECT_EQ(pointer_of(positional), pointer);

    // A launcher pointer is the update engine's business, not the reader's or the rules'.
    const auto launcher = pointer_of(replaced(kPointer, "zorvek-online-game", "zorvek-online-launcher"));
    EXPECT_TRUE(validate_release_pointer(launcher).ok());
}

TEST(LatestReleasePointer, RefusesUnreadableDocuments) {
    const std::pair<std::string, std::string> cases[] = {
        {replaced(kPointer, R"("latest_version")", R"("channel":"beta","latest_version")"), "duplicate field `channel`"},
        {replaced(kPointer, R"("notes_url":null)", R"("notes_url":null,"notes_url":null)"),
         "duplicate field `notes_url`"},
        {replaced(replaced(kPointer, R"("manifest_url":"http://127.0.0.1:7878/game/manifests/1.2.0.json",)", ""),
                  R"("signature":{"algorithm":"ed25519","signature":"c2lnbmF0dXJlLXRleHQtMTIzNA==","key_id":null},)",
                  ""),
         "missing field `manifest_url`"},
        {replaced(kPointer, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                  "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"),
         "HashMismatch: SHA-256 digest must be 64 hexadecimal characters"},
        {replaced(kPointer, "2025-01-02T03:04:05Z", "2025-01-02T03:04:05-01:00"),
         "InvalidManifest: timestamp offset must be UTC"},
        {replaced(kPointer, R"("minimum_launcher_version":null)", R"("minimum_launcher_version":"")"),
         "InvalidManifest: semantic version must not be empty or padded"},
        {replaced(kPointer, R"("channel":"stable")", R"("channel":"Stable")"),
         "unknown variant `Stable`, expected one of `stable`, `beta`, `development`"},
        {R"(["zorvek-online-game","stable","1.2.0","http://x/",)"
         R"("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",["ed25519","c2lnbmF0dXJlLXRleHQtMTIzNA==",null],"2025-01-02T03:04:05Z"])",
         "invalid length 7, expected struct LatestReleasePointer with 9 elements"},
        {"\"pointer\"", "invalid type: string \"pointer\", expected struct LatestReleasePointer"},
    };
    for (const auto& [text, message] : cases) {
        const auto pointer = read_pointer(text);
        ASSERT_FALSE(pointer.ok()) << text;
        EXPECT_EQ(pointer.error().message, message) << text;
    }
    EXPECT_EQ(pointer_of(replaced(kPointer, "2025-01-02T03:04:05Z", "2025-01-02T03:04:05+00:00"))
                  .published_at_utc.as_str(),
              "2025-01-02T03:04:05Z");
}

TEST(LatestReleasePointer, RulesRunInOrderAndStopAtTheFirstFailure) {
    const auto bad_signature = [](std::string text) { return replaced(std::move(text), R"("ed25519")", R"("ED25519")"); };
    const struct {
        std::string text;
        ContractError error;
    } cases[] = {
        {bad_signature(replaced(kPointer, "http://127.0.0.1:7878/game", "ftp://127.0.0.1:7878/game")),
         {ContractErrorCode::InvalidManifest, "manifest_url must use http or https"}},
        {bad_signature(replaced(kPointer, R"("notes_url":null)", R"("notes_url":"notes.html")")),
         {ContractErrorCode::InvalidManifest, "notes_url must be an absolute URL"}},
        {bad_signature(kPointer), {ContractErrorCode::InvalidSignature, "manifest signature algorithm must be ed25519"}},
        {replaced(kPointer, "http://127.0.0.1:7878/game", "https://user:pw@127.0.0.1:7878/game"),
         {ContractErrorCode::InvalidManifest, "manifest_url must not include credentials"}},
    };
    for (const auto& c : cases) {
        const auto result = validate_release_pointer(pointer_of(c.text));
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace zorvek::contract
