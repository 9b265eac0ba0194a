#pragma once

// Verification of minisign signatures, the format the launcher's own releases are signed in.
//
// A public key is the key line of a .pub file: base64 of "Ed", an 8-byte key id and the 32-byte Ed25519
// key. A signature file (.minisig) has four lines: an untrusted comment, base64 of the algorithm ("Ed"
// over the file itself, "ED" over its BLAKE2b-512 digest), the key id and the 64-byte signature, then
// "trusted comment: " with the trusted comment, then base64 of the global signature, an Ed25519
// signature over the file's signature followed by the trusted comment. Both signatures must verify.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::selfupdate {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm : std::uint8_t {
    Legacy,     // "Ed": Ed25519 over the file's bytes
    Prehashed,  // "ED": Ed25519 over the BLAKE2b-512 digest of the file's bytes
};

struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The first line of `text` that passes the key-line test, trimmed of white space: at least 40
// characters, beginning with "RW", only ASCII letters, digits, "+", "/" and "=". Lines end at a line
// feed, a carriage return before it belonging to the line end; a final line without one counts.
std::optional<std::string_view> contains_minisign_key_line(std::string_view text);

// The key of one key line (base64 of 42 bytes whose algorithm is "Ed").
zorvek::Result<MinisignPublicKey, std::string> parse_minisign_key_line(std::string_view line);

// The key of a public-key file's text: its first key line.
zorvek::Result<MinisignPublicKey, std::string> parse_minisign_public_key_file(std::string_view text);

// The four lines of a signature file (line feeds, or carriage return and line feed; the last line
// end may be missing).
zorvek::Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Checks `payload` against the signature with the key: the key ids must match, then the file's
// signature, then the global signature over the trusted comment. The error says which step failed.
zorvek::Result<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                  std::string_view payload);

// A key id as minisign prints it: the 8 bytes read as a little-endian number, in upper-case hex.
std::string minisign_key_id_text(const MinisignKeyId& key_id);

}  // namespace zorvek::selfupdate
