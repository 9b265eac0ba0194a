// minisign verification against the format author's published vectors, samples made with Debian's
// minisign (testdata/minisign), and keys and signatures made here at test time.
#include "zorvek/selfupdate/minisign.hpp"

#include <gtest/gtest.h>

#include "self_update_test_support.hpp"

namespace zorvek::selfupdate {
namespace {

using testing::make_key;
using testing::read_file;
using testing::sign_file;
using testing::TempFolder;
using testing::write_file;

const std::filesystem::path kTestdata = std::filesystem::path(ZORVEK_TESTDATA) / "minisign";

// The outcome of verifying `payload_file` with `signature_file` under `key_file`: "" or the error.
std::string verify_files(const std::filesystem::path& key_file, const std::filesystem::path& signature_file,
                         const std::filesystem::path& payload_file) {
    // Each failure is prefixed by the stage that failed, so a case can tell a key or signature
    // parse error from a verification error. An empty string means verified.
    auto key = parse_minisign_public_key_file(read_file(key_file));
    if (!key.ok()) {
        return "key: " + key.error();
    }
    auto signature = parse_minisign_signature(read_file(signature_file));
    if (!signature.ok()) {
        return "signature: " + signature.error();
    }
    auto verified = verify_minisign(key.value(), signature.value(), read_file(payload_file));
    return verified.ok() ? std::string() : verified.error();
}

// Every published signature must verify test.msg and fail on the other message file with the plain
// verification error.
TEST(MinisignVectors, PublishedVectorsVerifyTheirMessageAndNoOther) {
    const auto key = kTestdata / "vectors" / "author.pub";
    for (const char* name : {"a_legacy.minisig", "a_prehashed.minisig", "b_legacy.minisig", "b_prehashed.minisig"}) {
        SCOPED_TRACE(name);
        const auto signature = kTestdata / "vectors" / name;
        EXPECT_EQ(verify_files(key, signature, kTestdata / "vectors" / "test.msg"), "");
        EXPECT_EQ(verify_files(key, signature, kTestdata / "vectors" / "Test.msg"), "signature verification failed");
    }
}

// The same payload verifies under a signature of either algorithm, the .crlf signature file and
// the other key's own signature, and an empty payload verifies too. A tampered payload fails the
// main signature, and a changed trusted comment fails the global one. A signature checked under a
// key with a different id is refused by id, with both ids in 16 hex digits.
TEST(MinisignVectors, SamplesMadeWithDebianMinisign) {
    const auto sample = kTestdata / "sample";
    struct Case {
        const char* key;
        const char* signature;
        const char* payload;
        std::string expected;
    };
    const Case cases[] = {
        {"test.pub", "payload.txt.minisig", "payload.txt", ""},
        {"test.pub", "payload.txt.legacy.minisig", "payload.txt", ""},
        {"test.pub", "payload.txt.crlf.minisig", "payload.txt", ""},
        {"test.pub", "empty.bin.minisig", "empty.bin", ""},
        {"other.pub", "payload.txt.otherkey.minisig", "payload.txt", ""},
        {"test.pub", "payload.txt.minisig", "payload_tampered.txt", "signature verification failed"},
        {"test.pub", "payload.txt.bad-trusted-comment.minisig", "payload.txt",
         "trusted comment signature verification failed"},
        {"test.pub", "payload.txt.otherkey.minisig", "payload.txt",
         "the signature's key id is 0D26E1FC39121BEF but the public key's is F12C6874DCDB4B7C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signature) + " over " + c.payload);
        EXPECT_EQ(verify_files(sample / c.key, sample / c.signature, sample / c.payload), c.expected);
    }
}

// A key made at test time signs a binary payload of 100019 bytes with each algorithm. The parsed
// signature must report that algorithm and verify only the exact bytes.
TEST(MinisignVectors, KeyAndSignatureMadeNowWithBothAlgorithms) {
    TempFolder folder;
    const auto key = make_key(folder.path());
    const std::string payload = "launcher bytes \x01\x02\x7f\n" + std::string(100000, 'z');
    write_file(folder / "payload.bin", payload);
    auto public_key = parse_minisign_public_key_file(key.public_text());
    ASSERT_TRUE(public_key.ok()) << public_key.error();

    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        auto signature = parse_minisign_signature(sign_file(key, folder / "payload.bin", legacy));
        ASSERT_TRUE(signature.ok()) << signature.error();
        EXPECT_EQ(signature.value().algorithm, legacy ? MinisignAlgorithm::Legacy : MinisignAlgorithm::Prehashed);
        EXPECT_TRUE(verify_minisign(public_key.value(), signature.value(), payload).ok());

        std::string flipped = payload;
        // Flips the lowest bit of byte 50009, one of the z run, turning z into {.
        flipped[flipped.size() / 2] ^= 0x01;
        EXPECT_FALSE(verify_minisign(public_key.value(), signature.value(), flipped).ok());
        // Dropping the first byte must fail too, not only changing one.
        EXPECT_FALSE(verify_minisign(public_key.value(), signature.value(), payload.substr(1)).ok());

        // The trusted comment is covered by the global signature.
        MinisignSignature edited = signature.value();
        // One added space leaves the main signature intact, so only the global signature check
        // fails.
        edited.trusted_comment += " ";
        EXPECT_EQ(verify_minisign(public_key.value(), edited, payload).error(),
                  "trusted comment signature verification failed");
    }
}

// line1 is the untrusted comment line, line2 the signature line, and rest the trusted comment and
// global signature lines, each kept with its newline. The cases splice them to break one rule at a
// time.
TEST(MinisignParsing, MalformedSignatureFilesAreRefused) {
    const std::string good = read_file(kTestdata / "sample" / "payload.txt.minisig");
    const std::size_t second = good.find('\n') + 1;
    const std::size_t third = good.find('\n', second) + 1;
    const std::string line1 = good.substr(0, second);
    const std::string line2 = good.substr(second, third - second);
    const std::string rest = good.substr(third);
    struct Case {
        std::string text;
        std::string expected_start;
    };
    const Case cases[] = {
        {line1 + line2, "the signature has 2 lines instead of 4"},
        {good + "extra\n", "the signature has 5 lines instead of 4"},
        {"comment: x\n" + line2 + rest, "the signature's first line is not an untrusted comment"},
        {line1 + line2 + "trusted_comment: x\n" + rest.substr(rest.find('\n') + 1),
         "the signature's third line is not a trusted comment"},
        {line1 + "RUR8S9vc\r" + line2 + rest, "the signature holds a carriage return inside a line"},
        {line1 + "RURA\n" + rest, "the signature line holds 3 bytes instead of 74"},
        {line1 + line2.substr(0, 10) + "-" + line2.substr(11) + rest, "the signature line is not base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_minisign_signature(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.error().starts_with(c.expected_start)) << parsed.error();
    }
    // The signature of another algorithm: "Ex" in place of "ED".
    std::string other_algorithm = core::decode_base64_strict(line2.substr(0, line2.size() - 1)).value();
    other_algorithm[1] = 'x';
    auto parsed = parse_minisign_signature(line1 + core::encode_base64(other_algorithm) + "\n" + rest);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "the signature's algorithm is neither Ed nor ED");
}

TEST(MinisignParsing, PublicKeyFromFileOrLine) {
    const std::string file = read_file(kTestdata / "sample" / "test.pub");
    auto from_file = parse_minisign_public_key_file(file);
    ASSERT_TRUE(from_file.ok()) << from_file.error();
    // The key id prints as 16 uppercase hex digits, matching the id in the sample signature
    // mismatch text above.
    EXPECT_EQ(minisign_key_id_text(from_file.value().key_id), "F12C6874DCDB4B7C");
    auto from_line = parse_minisign_key_line("RWR8S9vcdGgs8U8gS3EJ1tClzcJcyOQ2w5tpi919Z55YOJFQwwDXG/Wx");
    ASSERT_TRUE(from_line.ok());
    EXPECT_EQ(from_line.value().key, from_file.value().key);

    EXPECT_EQ(parse_minisign_public_key_file("untrusted comment: nothing here\n").error(),
              "the public key text holds no minisign key line");
    // A secret-key line passes the key-line test but is no public key.
    const std::string secret = read_file(kTestdata / "sample" / "test.key");
    auto from_secret = parse_minisign_public_key_file(secret);
    ASSERT_FALSE(from_secret.ok());
    // The secret key's line decodes to 158 bytes, not the 42 of a public key, so it is refused by
    // length.
    EXPECT_EQ(from_secret.error(), "the public key line holds 158 bytes instead of 42");
}

// The key line is found amid comment lines, CRLF endings or surrounding white space, and only the
// line itself is returned. The first 40 characters pass while 39 do not, so this is a
// minimum-length check, not the full line length. A dash, a different second character or empty
// text gives none.
TEST(MinisignParsing, KeyLineTest) {
    struct Case {
        std::string text;
        std::optional<std::string> line;
    };
    const std::string line = "RWR8S9vcdGgs8U8gS3EJ1tClzcJcyOQ2w5tpi919Z55YOJFQwwDXG/Wx";
    const Case cases[] = {
        {"untrusted comment: minisign public key F12C6874DCDB4B7C\r\n" + line + "\r\n", line},
        {"  " + line + "\t", line},
        {"comment\n" + line, line},
        {line.substr(0, 39), std::nullopt},
        {line.substr(0, 40), line.substr(0, 40)},
        {line.substr(0, 20) + "-" + line.substr(21), std::nullopt},
        {"RX" + line.substr(2), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = contains_minisign_key_line(c.text);
        EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, c.line);
    }
}

}  // namespace
}  // namespace zorvek::selfupdate
