/*
 * Tests the update trust chain, which takes the received manifest bytes, a release pointer holding
 * their expected SHA-256, a detached signature text and a public key document. The chain checks
 * the hash, parses and validates the manifest, reads and checks the key, and then verifies the
 * Ed25519 signature over the manifest's canonical payload. Signed releases are built from a
 * template: the payload is computed with filler in the signature field, signed, and the real
 * signature is written into both the field and the detached text. Each tampering case must fail
 * with its own kind, diagnostic and operation. Other tests cover key document formats, key
 * sources, contract error mapping and a signature made by the OpenSSL tool.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ed25519_test_key.hpp"
#include "zorvek/contract/canonical_payload.hpp"
#include "zorvek/core/base64.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/testing/child_process.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::core {
namespace {

using zorvek::testing::read_file;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// The template holds this marker once, in its signature field, and `with` replaces the first
// occurrence.
constexpr std::string_view kSignaturePlaceholder = "@SIGNATURE@";

// A sound manifest whose time is written with a zero offset in digits, so that its received bytes and
// its canonical payload differ.
const std::string kManifestTemplate = R"({
  "manifest_version": 1, "product": "zorvek-online-game", "game_version": "2.0.0", "channel": "stable",
  "platform": "windows", "architecture": "x86_64", "published_at_utc": "2025-03-01T10:00:00+00:00",
  "base_url": "http://127.0.0.1:7878/",
  "files": [
    {"path": "bin/game.exe", "size_bytes": 3, "sha256": "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
     "executable": true, "compressed": false, "relative_url": "game/files/2.0.0/bin/game.exe"},
    {"path": "data/a.pak", "size_bytes": 0, "sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "executable": false, "compressed": false, "relative_url": "game/files/2.0.0/data/a.pak"}
  ],
  "executable_path": "bin/game.exe", "total_size_bytes": 3,
  "signature": {"algorithm": "ed25519", "signature": "@SIGNATURE@", "key_id": "release-key"}
}
)";

// Only the first match is replaced. A missing `from` records a non-fatal failure and returns the
// text unchanged, so the test goes on and fails later with a clearer mismatch.
std::string with(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Base64-encodes any byte container the test key returns, such as public key bytes or a signature.
std::string base64_of(const auto& bytes) { return encode_base64(test::as_text(bytes)); }

// A parse failure is reported with its formatted JSON error, so a broken fixture shows why it was
// refused.
contract::GameManifest read_manifest(std::string_view bytes) {
    auto manifest = json::read_document(bytes, contract::deserialize_game_manifest);
    EXPECT_TRUE(manifest.ok()) << (manifest.ok() ? "" : json::format_error(manifest.error()));
    return std::move(manifest).value();
}

// The canonical payload of a template once its signature placeholder is filled with any text.
std::string payload_of(const std::string& manifest_template) {
    // 88 base64 characters decode to 64 bytes, so the filler has a signature's shape and the
    // template parses. signed_release relies on the payload being the same whatever signature text
    // is filled in.
    const auto manifest = read_manifest(with(manifest_template, kSignaturePlaceholder, std::string(88, 'A')));
    return contract::canonical_signing_payload(manifest.payload).value();
}

// manifest_bytes is the document as served, with the signature embedded. signature_text is the
// content of the detached signature file.
struct Release {
    std::string manifest_bytes;
    std::string signature_text;
};

// The same base64 signature goes into the manifest field and the detached text. The detached copy
// gets a trailing line end, as a written file would have.
Release signed_release(const test::TestSigningKey& key, const std::string& manifest_template = kManifestTemplate) {
    const std::string signature = base64_of(key.sign(payload_of(manifest_template)));
    return {with(manifest_template, kSignaturePlaceholder, signature), signature + "\n"};
}

// Values are pasted in without JSON escaping, so a caller can inject an escape sequence such as
// `\\n` into the key text.
std::string key_document(std::string_view public_key_base64, std::string_view key_id = "dev-1") {
    return R"({"kind":"DEVELOPMENT ONLY","algorithm":"ed25519","key_id":")" + std::string(key_id) +
           R"(","public_key_base64":")" + std::string(public_key_base64) + "\"}";
}

// Reads the key document text through a real file and checks it.
CoreResult<UpdateVerifyingKey> key_from_text(const TempFolder& folder, std::string_view text) {
    // Every call writes to the same file name, so the cases in a loop overwrite one another in the
    // same folder.
    const auto path = folder / "update-key.json";
    write_file(path, text);
    // Reading and conversion are two steps. A file or JSON failure returns here, before any key
    // bytes are checked.
    auto document = read_public_update_key(path);
    if (!document.ok()) {
        return std::move(document).failure();
    }
    return public_update_key_from_document(document.value());
}

// The trust chain of the update check after the pointer: hash, read and rules, key, signature.
CoreResult<void> trust(const TempFolder& folder, const Release& release, std::string_view key_text,
                       std::string_view expected_sha256) {
    // The expected digest comes from the caller. The other fields are fixed values that describe
    // the test release.
    contract::LatestReleasePointer pointer{
        contract::Product::Game,
        contract::UpdateChannel::Stable,
        contract::SemanticVersion::from_str("2.0.0").value(),
        "http://127.0.0.1:7878/game/manifests/2.0.0.json",
        contract::Sha256Hex::from_str(expected_sha256).value(),
        contract::ManifestSignature{"ed25519", "placeholder-signature", std::nullopt},
        contract::UtcTimestamp::from_str("2025-03-01T10:00:00Z").value(),
        std::nullopt,
        std::nullopt,
    };
    // The hash runs first, over the raw bytes, so any edit to the served bytes fails as
    // HashMismatch before parsing when the pointer holds the digest of the good bytes.
    ZORVEK_TRY(verify_manifest_hash(release.manifest_bytes, pointer));
    // Parsing also applies the contract rules: size sum, schema version, signature algorithm and
    // file paths.
    auto manifest = parse_game_manifest(release.manifest_bytes);
    if (!manifest.ok()) {
        return std::move(manifest).failure();
    }
    // The key is read only after the manifest passes, so a bad manifest is reported even when the
    // key text is also bad.
    auto key = key_from_text(folder, key_text);
    if (!key.ok()) {
        return std::move(key).failure();
    }
    // The signature is verified last, so a signature error means every earlier step passed.
    return verify_manifest_signature(manifest.value(), release.signature_text, key.value());
}

// Mirrors the LauncherError fields a test compares. has_source checks only whether a source
// message is present, not its text.
struct ExpectedError {
    ErrorKind kind;
    const char* user_message;
    const char* diagnostic;
    const char* operation;
    bool has_source;
};

// ASSERT_FALSE returns from this helper only, so a loop that calls it still runs its remaining
// cases. Every expected error here is non-retryable.
void expect_error(const CoreResult<void>& result, const ExpectedError& expected, const std::string& what) {
    ASSERT_FALSE(result.ok()) << what;
    const LauncherError& error = result.error();
    EXPECT_EQ(error.kind, expected.kind) << what;
    EXPECT_EQ(error.user_message, expected.user_message) << what;
    EXPECT_EQ(error.diagnostic_message, expected.diagnostic) << what;
    EXPECT_EQ(error.operation, expected.operation) << what;
    EXPECT_EQ(error.source_message.has_value(), expected.has_source) << what;
    EXPECT_FALSE(error.retryable) << what;
}

// The error for a well-formed signature that does not verify against the key and payload. It
// carries a source message.
constexpr ExpectedError kVerificationFailed{ErrorKind::SignatureValidation, "Manifest signature is invalid.",
                                            "Ed25519 verification failed", "manifest.verify_signature", true};

// The key id differs from the manifest's "release-key", which shows the key id is not matched. The
// signature text is tried with one line end and then with "\n\r\n" after it, which shows trailing
// line ends are accepted.
TEST(TrustChain, ASignedReleaseIsTrustedWithAnyKeyIdAndALineEndAfterTheDetachedText) {
    const TempFolder folder;
    const test::TestSigningKey key;
    Release release = signed_release(key);
    const std::string key_text = key_document(base64_of(key.public_bytes()), "another-key-id");
    EXPECT_TRUE(trust(folder, release, key_text, sha256_hex(release.manifest_bytes)).ok());
    release.signature_text += "\r\n";
    EXPECT_TRUE(trust(folder, release, key_text, sha256_hex(release.manifest_bytes)).ok());
}

// Each case changes exactly one thing in a good release. The case order follows the chain: hash,
// contract rules, signature, key, parse.
TEST(TrustChain, TamperedReleasesFailWithTheirOwnDiagnostic) {
    const TempFolder folder;
    const test::TestSigningKey key;
    const test::TestSigningKey other_key;
    const Release good = signed_release(key);
    const std::string good_key = key_document(base64_of(key.public_bytes()));
    // A signature over the good payload, reused in cases that pair it with changed manifest text.
    const auto signature_bytes = key.sign(payload_of(kManifestTemplate));

    struct Case {
        std::string what;
        Release release;
        std::string key_text;
        ExpectedError error;
        // When true, the pointer holds the digest of the tampered bytes, so the hash passes and a
        // later step must catch the change. When false, it holds the good bytes' digest, so the
        // hash step fails.
        bool hash_of_tampered_bytes = true;
    };
    // Puts one signature into both the field and the detached text, with no trailing line end.
    const auto resigned = [&](const std::string& signature) {
        return Release{with(kManifestTemplate, kSignaturePlaceholder, signature), signature};
    };
    // Raising both the file size and the total to 4 keeps the sum rule satisfied, so only the
    // signature can detect the change.
    const std::string both_sizes_changed =
        with(with(kManifestTemplate, R"("size_bytes": 3,)", R"("size_bytes": 4,)"), R"("total_size_bytes": 3,)",
             R"("total_size_bytes": 4,)");
    // Signs the received-form text with an empty placeholder instead of the canonical payload,
    // which must not verify.
    const std::string raw_signature = base64_of(key.sign(with(kManifestTemplate, kSignaturePlaceholder, "")));
    // Keeps the good signature text, so the path rule must refuse the edit while the manifest is
    // read, before any signature check.
    const auto path_changed = [&](std::string_view from, std::string_view to) {
        return Release{with(good.manifest_bytes, from, to), good.signature_text};
    };

    // The first two cases make the same size edit and differ only in the pointer digest, which
    // shows the hash check comes before the sum rule. The unpadded signature keeps 86 of its 88
    // characters, and the unpadded key keeps 43 of its 44. In the ".sig file" case, a valid
    // signature from another key in the detached text is refused because it differs from the
    // field.
    const Case cases[] = {
        {"served bytes changed after the pointer was made",
         Release{with(good.manifest_bytes, R"("size_bytes": 3,)", R"("size_bytes": 4,)"), good.signature_text},
         good_key,
         {ErrorKind::HashMismatch, "Manifest integrity check failed.",
          "latest pointer manifest_sha256 does not match downloaded manifest bytes", "manifest.verify_hash", false},
         false},
        {"a changed size breaks the size sum",
         Release{with(good.manifest_bytes, R"("size_bytes": 3,)", R"("size_bytes": 4,)"), good.signature_text},
         good_key,
         {ErrorKind::ManifestValidation, "Update metadata is invalid.",
          "InvalidManifest: total_size_bytes does not match the sum of manifest files", "contract.validate", false}},
        {"a changed size with a matching total",
         Release{with(both_sizes_changed, kSignaturePlaceholder, base64_of(signature_bytes)),
                 base64_of(signature_bytes)},
         good_key, kVerificationFailed},
        {"a signature over the received bytes instead of the payload", resigned(raw_signature), good_key,
         kVerificationFailed},
        {"s plus the group order", resigned(base64_of(test::with_s_plus_group_order(signature_bytes))), good_key,
         kVerificationFailed},
        {"a signature by another key", signed_release(other_key), good_key, kVerificationFailed},
        {"another valid signature in the .sig file",
         Release{good.manifest_bytes, base64_of(other_key.sign(payload_of(kManifestTemplate)))},
         good_key,
         {ErrorKind::SignatureValidation, "Manifest signature is invalid.",
          "detached signature does not match manifest signature field", "manifest.verify_signature", false}},
        {"an unpadded signature", resigned(base64_of(signature_bytes).substr(0, 86)), good_key,
         {ErrorKind::SignatureValidation, "Manifest signature is invalid.", "manifest signature is not valid base64",
          "manifest.verify_signature", true}},
        {"a signature of 48 bytes", resigned(encode_base64(std::string(48, 'x'))), good_key,
         {ErrorKind::SignatureValidation, "Manifest signature is invalid.", "manifest signature must be exactly 64 bytes",
          "manifest.verify_signature", false}},
        {"an unpadded key", good, key_document(base64_of(key.public_bytes()).substr(0, 43)),
         {ErrorKind::SignatureValidation, "Update signature key is invalid.", "public update key is not valid base64",
          "signature.public_key", true}},
        {"a key with a line end", good, key_document(base64_of(key.public_bytes()) + "\\n"),
         {ErrorKind::SignatureValidation, "Update signature key is invalid.", "public update key is not valid base64",
          "signature.public_key", true}},
        {"a key of 31 bytes", good, key_document(encode_base64(std::string(31, 'k'))),
         {ErrorKind::SignatureValidation, "Update signature key is invalid.",
          "public update key must be exactly 32 bytes", "signature.public_key", false}},
        {"a key of 33 bytes", good, key_document(encode_base64(std::string(33, 'k'))),
         {ErrorKind::SignatureValidation, "Update signature key is invalid.",
          "public update key must be exactly 32 bytes", "signature.public_key", false}},
        {"a key that is not a curve point", good,
         key_document(encode_base64(test::from_hex("0200000000000000000000000000000000000000000000000000000000000000"))),
         {ErrorKind::SignatureValidation, "Update signature key is invalid.", "public update key bytes are invalid",
          "signature.public_key", true}},
        {"a key document with a byte-order mark", good, "\xef\xbb\xbf" + good_key,
         {ErrorKind::SignatureValidation, "Update signature key is invalid.", "public update key could not be parsed",
          "signature.read_public_key", true}},
        {"a manifest of another schema version",
         Release{with(good.manifest_bytes, R"("manifest_version": 1)", R"("manifest_version": 2)"), good.signature_text},
         good_key,
         {ErrorKind::ManifestValidation, "Update metadata is invalid.", "UnsupportedSchema: manifest_version is not supported",
          "contract.validate", false}},
        {"a signature block naming another algorithm",
         Release{with(good.manifest_bytes, R"("algorithm": "ed25519")", R"("algorithm": "ED25519")"), good.signature_text},
         good_key,
         {ErrorKind::SignatureValidation, "Update metadata is invalid.",
          "InvalidSignature: manifest signature algorithm must be ed25519", "contract.validate", false}},
        {"text after the manifest", Release{good.manifest_bytes + "x", good.signature_text}, good_key,
         {ErrorKind::ManifestValidation, "Game manifest is invalid.", "manifest JSON could not be parsed",
          "manifest.parse", true}},
        // The path rule refuses these while the manifest is read, and the refusal names the rule.
        {"a file path that climbs out of the game folder",
         path_changed(R"("path": "data/a.pak")", R"("path": "../../.bashrc")"), good_key,
         {ErrorKind::ManifestValidation, "Game manifest is invalid.",
          "manifest value breaks its rule: PathNotAllowed: empty, current, or parent path segments are not allowed",
          "manifest.parse", true}},
        {"an absolute executable path", path_changed(R"("executable_path": "bin/game.exe")", R"("executable_path": "/usr/bin/sh")"),
         good_key,
         {ErrorKind::ManifestValidation, "Game manifest is invalid.",
          "manifest value breaks its rule: PathNotAllowed: absolute paths are not allowed", "manifest.parse", true}},
    };
    for (const auto& c : cases) {
        const Release& release = c.release;
        // The good release's digest is used only for the case that must fail at the hash step.
        const std::string expected_sha256 = sha256_hex(c.hash_of_tampered_bytes ? release.manifest_bytes : good.manifest_bytes);
        expect_error(trust(folder, release, c.key_text, expected_sha256), c.error, c.what);
    }
}

TEST(TrustChain, TheHashCoversEveryReceivedByte) {
    const TempFolder folder;
    const test::TestSigningKey key;
    const Release release = signed_release(key);
    const std::string key_text = key_document(base64_of(key.public_bytes()));
    const std::string digest = sha256_hex(release.manifest_bytes);
    // Builds an upper-case copy of the lower-case hex digest.
    std::string upper = digest;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Held in lower case, so an upper-case digest in the pointer still matches.
    EXPECT_TRUE(trust(folder, release, key_text, upper).ok());
    Release without_line_end = release;
    // Drops the template's final line end. The JSON still parses, so only the hash can tell the
    // two apart.
    without_line_end.manifest_bytes.pop_back();
    EXPECT_NE(sha256_hex(without_line_end.manifest_bytes), digest);
    // The same key and signature are used, so the failure can only come from the hash step.
    EXPECT_EQ(trust(folder, without_line_end, key_text, digest).error().kind, ErrorKind::HashMismatch);
}

// The check hands the received bytes over as the memory for the signed text: whatever the buffer held,
// and whether it is larger or smaller than the text, a good release verifies and a tampered one fails.
TEST(TrustChain, TheSignedTextIsWrittenOverWhateverTheBufferHeld) {
    const TempFolder folder;
    const test::TestSigningKey key;
    const Release good = signed_release(key);
    // The key is read once and shared by every buffer below.
    const auto verifying_key = key_from_text(folder, key_document(base64_of(key.public_bytes())));
    ASSERT_TRUE(verifying_key.ok());
    const auto signature_bytes = key.sign(payload_of(kManifestTemplate));
    const std::string both_sizes_changed =
        with(with(kManifestTemplate, R"("size_bytes": 3,)", R"("size_bytes": 4,)"), R"("total_size_bytes": 3,)",
             R"("total_size_bytes": 4,)");
    const std::string tampered = with(both_sizes_changed, kSignaturePlaceholder, base64_of(signature_bytes));

    // Empty, but with capacity already allocated, so a buffer with storage and no content is also
    // tried.
    std::string reserved_only;
    reserved_only.reserve(1 << 16);
    // Covers an empty buffer, one longer than the payload, one shorter, one zero-filled at twice
    // the size, and one that is reserved only.
    const std::string buffers[] = {
        std::string(),
        good.manifest_bytes,                  // the received document: larger than the compact text
        "{\"x\":1}",                          // shorter than the text
        std::string(good.manifest_bytes.size() * 2, '\0'),
        reserved_only,
    };
    for (const std::string& buffer : buffers) {
        SCOPED_TRACE("buffer of " + std::to_string(buffer.size()) + " bytes");
        const auto manifest = read_manifest(good.manifest_bytes);
        // The four-argument overload takes the buffer to reuse. The good release must verify
        // whatever the buffer held before.
        EXPECT_TRUE(verify_manifest_signature(manifest, good.signature_text, verifying_key.value(), buffer).ok());
        const auto changed = read_manifest(tampered);
        // The tampered manifest must still fail, which shows no leftover buffer content ends up in
        // the verified text.
        expect_error(verify_manifest_signature(changed, base64_of(signature_bytes), verifying_key.value(), buffer),
                     kVerificationFailed, "a changed size with a matching total");
    }
}

// Accepts an object with fields in any order plus unknown fields, and a four-element array in the
// order kind, algorithm, key id, key. The refusal cases show the order of checks: parse,
// algorithm, kind, key id, base64, curve point.
TEST(PublicUpdateKey, ReadsBothFormsAndChecksInOrder) {
    const TempFolder folder;
    const test::TestSigningKey key;
    const std::string b64 = base64_of(key.public_bytes());

    const auto shuffled = key_from_text(
        folder, R"({"public_key_base64":")" + b64 + R"(","note":[1,{}],"key_id":"k","algorithm":"ed25519","kind":"DEVELOPMENT ONLY"})");
    ASSERT_TRUE(shuffled.ok()) << shuffled.error().diagnostic_message;
    // The key in the document decodes back to the signer's exact public bytes.
    EXPECT_EQ(shuffled->bytes(), key.public_bytes());
    EXPECT_TRUE(key_from_text(folder, R"(["DEVELOPMENT ONLY","ed25519","k",")" + b64 + R"("])").ok());

    // A null source means the refusal must carry no source message.
    const struct {
        std::string text;
        const char* diagnostic;
        const char* source;
    } cases[] = {
        {R"({"key_id":"k","public_key_base64":")" + b64 + R"("})", "public update key could not be parsed",
         "missing field `kind` at line 1 column "},
        {R"({"kind":"DEVELOPMENT ONLY","algorithm":"ed25519","key_id":null,"public_key_base64":")" + b64 + R"("})",
         "public update key could not be parsed", "invalid type: null, expected a string"},
        {R"(["DEVELOPMENT ONLY","ed25519","k"])", "public update key could not be parsed",
         "invalid length 3, expected struct DevPublicKey with 4 elements"},
        {R"("key")", "public update key could not be parsed", "invalid type: string \"key\", expected struct DevPublicKey"},
        {R"({"kind":"development only","algorithm":"Ed25519","key_id":"k","public_key_base64":")" + b64 + R"("})",
         "public update key must use ed25519", nullptr},
        {R"({"kind":"development only","algorithm":"ed25519","key_id":"k","public_key_base64":")" + b64 + R"("})",
         "public update key kind is not supported", nullptr},
        {R"({"kind":"DEVELOPMENT ONLY","algorithm":"ed25519","key_id":" \t ","public_key_base64":")" + b64 + R"("})",
         "public update key id is empty", nullptr},
        {R"({"kind":"DEVELOPMENT ONLY","algorithm":"ed25519","key_id":"k","public_key_base64":" )" + b64 + R"("})",
         "public update key is not valid base64", "invalid base64 length 45, not a multiple of 4"},
        {R"({"kind":"DEVELOPMENT ONLY","algorithm":"ed25519","key_id":"k","public_key_base64":")" +
             encode_base64(test::from_hex("0700000000000000000000000000000000000000000000000000000000000000")) + R"("})",
         "public update key bytes are invalid", "32 bytes do not decode to an Ed25519 curve point"},
    };
    // Every refusal shares one kind and one user message. Only the diagnostic and source text
    // differ.
    for (const auto& c : cases) {
        const auto result = key_from_text(folder, c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error().kind, ErrorKind::SignatureValidation) << c.text;
        EXPECT_EQ(result.error().user_message, "Update signature key is invalid.") << c.text;
        EXPECT_EQ(result.error().diagnostic_message, c.diagnostic) << c.text;
        if (c.source == nullptr) {
            EXPECT_FALSE(result.error().source_message.has_value()) << c.text;
        } else {
            ASSERT_TRUE(result.error().source_message.has_value()) << c.text;
            // `rfind(prefix, 0) == 0` holds only when the source starts with the prefix, so line
            // and column numbers after it are not fixed.
            EXPECT_EQ(result.error().source_message->rfind(c.source, 0), 0u) << *result.error().source_message;
        }
    }
}

// Keys of small order are refused, so that the forgery which verifies under them (R the neutral element,
// s = 0) never reaches a manifest: with the neutral element as key the whole chain would pass it.
TEST(PublicUpdateKey, KeysOfSmallOrderAreRefused) {
    const TempFolder folder;
    // Each of these 32-byte encodings must be refused with the same diagnostic and the same
    // small-order source message.
    for (const char* hex : {"0100000000000000000000000000000000000000000000000000000000000000",
                            "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                            "0000000000000000000000000000000000000000000000000000000000000000",
                            "0000000000000000000000000000000000000000000000000000000000000080",
                            "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
                            "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
                            "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
                            "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
                            "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"}) {
        const auto key = key_from_text(folder, key_document(encode_base64(test::from_hex(hex))));
        ASSERT_FALSE(key.ok()) << hex;
        EXPECT_EQ(key.error().kind, ErrorKind::SignatureValidation) << hex;
        EXPECT_EQ(key.error().user_message, "Update signature key is invalid.") << hex;
        EXPECT_EQ(key.error().diagnostic_message, "public update key bytes are invalid") << hex;
        EXPECT_EQ(key.error().operation, "signature.public_key") << hex;
        EXPECT_EQ(key.error().source_message, "the point has small order and verifies forged signatures") << hex;
    }

    // The forged release: any manifest, "signed" by R = the neutral element and s = 0.
    std::string forged(64, '\0');
    // Sets only the first byte of the 64-byte signature. Every other byte stays zero.
    forged[0] = 0x01;
    const Release release{with(kManifestTemplate, kSignaturePlaceholder, encode_base64(forged)),
                          encode_base64(forged)};
    // The chain stops at the key step, so the forged signature never reaches verification.
    const std::string neutral_key =
        key_document(encode_base64(test::from_hex("0100000000000000000000000000000000000000000000000000000000000000")));
    expect_error(trust(folder, release, neutral_key, sha256_hex(release.manifest_bytes)),
                 {ErrorKind::SignatureValidation, "Update signature key is invalid.", "public update key bytes are invalid",
                  "signature.public_key", true},
                 "forgery under the neutral element");
}

TEST(PublicUpdateKey, AMissingFileOrAFolderIsAFilesystemError) {
    const TempFolder folder;
    // A missing file and a directory both fail while reading, with the path in the diagnostic.
    for (const auto& path : {folder / "absent.json", folder.path()}) {
        const auto result = read_public_update_key(path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::Filesystem);
        EXPECT_EQ(result.error().user_message, "Local filesystem operation failed.");
        EXPECT_EQ(result.error().diagnostic_message, "failed to read public update key: " + path.string());
        EXPECT_EQ(result.error().operation, "signature.read_public_key");
        EXPECT_TRUE(result.error().source_message.has_value());
    }
    // A key document is read with a limit: a huge file or an endless device is refused, not held.
    std::string padded = R"({"kind":"DEVELOPMENT ONLY","algorithm":"ed25519","key_id":"k","public_key_base64":"x"})";
    // Pushes the file past 65536 bytes while the JSON in front stays well-formed, so the size
    // limit is what refuses it.
    padded += std::string(65536, ' ');
    write_file(folder / "padded.json", padded);
    // /dev/zero never ends, so the read only stops because of the limit.
    for (const std::filesystem::path& path : {folder / "padded.json", std::filesystem::path("/dev/zero")}) {
        const auto result = read_public_update_key(path);
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_EQ(result.error().kind, ErrorKind::Filesystem);
        EXPECT_EQ(result.error().diagnostic_message, "failed to read public update key: " + path.string());
        EXPECT_EQ(result.error().source_message, "file is larger than 65536 bytes");
    }

    // The path is shown in its display form: a byte that is not UTF-8 becomes U+FFFD.
    const auto odd = read_public_update_key(folder / "key\xff.json");
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().diagnostic_message,
              "failed to read public update key: " + (folder / "key\xef\xbf\xbd.json").string());
}

// A key can come from a file, from text built into the launcher, or not be available at all.
TEST(PublicUpdateKey, EachSourceGivesItsDocumentOrItsRefusal) {
    const TempFolder folder;
    const test::TestSigningKey key;
    const std::string document = key_document(base64_of(key.public_bytes()), "release-1");
    write_file(folder / "key.json", document);

    // A file and the same text built in give the same document, which verifies the same release.
    for (const PublicKeySource& source : {PublicKeySource(folder / "key.json"), PublicKeySource::built_in(document)}) {
        const auto read = read_public_update_key(source);
        ASSERT_TRUE(read.ok()) << launcher_error_debug_text(read.error());
        EXPECT_EQ(read->key_id, "release-1");
        const auto verifying = public_update_key_from_document(read.value());
        ASSERT_TRUE(verifying.ok());
        const Release release = signed_release(key);
        EXPECT_TRUE(verify_manifest_signature(read_manifest(release.manifest_bytes), release.signature_text,
                                              verifying.value())
                        .ok());
    }

    // A built-in text that is no key document fails as an unreadable key does.
    const auto broken = read_public_update_key(PublicKeySource::built_in("{\"kind\":"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, ErrorKind::SignatureValidation);
    EXPECT_EQ(broken.error().diagnostic_message, "public update key could not be parsed");
    EXPECT_TRUE(broken.error().source_message.has_value());

    // No key at all: every verification is refused as a signature failure, whatever lies on disk.
    for (const PublicKeySource& source : {PublicKeySource::missing(), PublicKeySource()}) {
        const auto refused = read_public_update_key(source);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, ErrorKind::SignatureValidation);
        // The message shown to the user comes from to_error_dto and must equal this fixed text.
        EXPECT_EQ(to_error_dto(refused.error()).message, "Assinatura da atualizacao invalida.");
        EXPECT_EQ(refused.error().diagnostic_message, "public update key is not built into this launcher");
        EXPECT_EQ(refused.error().operation, "signature.read_public_key");
    }
}

// Only the kind follows the code. The user message, operation and non-retryable flag stay fixed,
// and the diagnostic is the code's name, then ": ", then the message.
TEST(ContractErrorMapping, KindFollowsTheCode) {
    using contract::ContractErrorCode;
    const std::pair<ContractErrorCode, ErrorKind> cases[] = {
        {ContractErrorCode::HashMismatch, ErrorKind::HashMismatch},
        {ContractErrorCode::InvalidSignature, ErrorKind::SignatureValidation},
        {ContractErrorCode::PathNotAllowed, ErrorKind::ManifestValidation},
        {ContractErrorCode::GameExecutableMissing, ErrorKind::ManifestValidation},
        {ContractErrorCode::ConfigInvalid, ErrorKind::ManifestValidation},
    };
    for (const auto& [code, kind] : cases) {
        const LauncherError error = contract_error_to_launcher_error({code, "bad value"});
        EXPECT_EQ(error.kind, kind);
        EXPECT_EQ(error.user_message, "Update metadata is invalid.");
        EXPECT_EQ(error.diagnostic_message, std::string(contract::contract_error_code_name(code)) + ": bad value");
        EXPECT_EQ(error.operation, "contract.validate");
        EXPECT_FALSE(error.source_message.has_value());
        EXPECT_FALSE(error.retryable);
    }
}

TEST(OpenSslCommandLine, ASignatureMadeByTheOpensslToolVerifies) {
    const TempFolder folder;
    // Any tool step that exits non-zero records a failure that names the subcommand and shows its
    // stderr.
    const auto run = [](const std::vector<std::string>& args) {
        const auto result = testing::run_process(args);
        EXPECT_EQ(result.exit_code, 0) << args.at(1) << ": " << result.err;
    };
    const auto private_key = folder / "release-key.pem";
    const auto public_der = folder / "release-key.der";
    const auto payload_file = folder / "payload.bin";
    const auto signature_file = folder / "payload.sig";
    // Generates an Ed25519 key pair, exports the public key as DER, and signs the raw canonical
    // payload with -rawin.
    run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", private_key.string()});
    run({"openssl", "pkey", "-in", private_key.string(), "-pubout", "-outform", "DER", "-out", public_der.string()});
    const std::string payload = payload_of(kManifestTemplate);
    write_file(payload_file, payload);
    run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", private_key.string(), "-in", payload_file.string(), "-out",
         signature_file.string()});

    const std::string der = read_file(public_der);
    // A DER SubjectPublicKeyInfo for Ed25519 ends with the 32 raw key bytes, which are taken
    // below.
    ASSERT_GE(der.size(), 32u);
    const std::string signature = read_file(signature_file);
    // A raw Ed25519 signature is always 64 bytes.
    ASSERT_EQ(signature.size(), 64u);
    const Release release{with(kManifestTemplate, kSignaturePlaceholder, encode_base64(signature)),
                          encode_base64(signature) + "\n"};
    const std::string key_text = key_document(encode_base64(der.substr(der.size() - 32)));
    EXPECT_TRUE(trust(folder, release, key_text, sha256_hex(release.manifest_bytes)).ok());

    // The same signature does not cover the payload with one byte changed.
    const Release changed{with(release.manifest_bytes, "\"executable\": false", "\"executable\": true"),
                          release.signature_text};
    expect_error(trust(folder, changed, key_text, sha256_hex(changed.manifest_bytes)), kVerificationFailed,
                 "changed executable flag");
}

}  // namespace
}  // namespace zorvek::core
