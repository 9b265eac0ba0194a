/*
 * Reads minisign public keys and signature files and checks a payload against them with
 * libsodium's Ed25519. Text is cut into lines by split_lines, and each base64 line is decoded
 * strictly by decode_line. Its fixed-size byte layout is then copied into key or signature arrays:
 * two algorithm bytes, an eight-byte key id, then the key or signature. verify_minisign needs a
 * parsed key and signature with the same key id. It checks the payload signature first and then
 * the global signature over the signature bytes plus the trusted comment, so both must hold for
 * success.
 */
#include "zorvek/selfupdate/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "zorvek/common/text.hpp"
#include "zorvek/core/base64.hpp"

namespace zorvek::selfupdate {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Decoded key line: two algorithm bytes, eight key id bytes and 32 Ed25519 public key bytes, 42 in
// all; parse_minisign_key_line rejects any other length.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
// Decoded signature line: the same two-plus-eight head followed by a 64-byte Ed25519 signature, 74
// bytes in all.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

// libsodium must be initialised once before its first use; sodium_init is itself thread-safe, the
// call_once only keeps it from being asked more than once.
bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    // If sodium_init fails, ready stays false and later calls return false without retrying, so
    // every verification fails from then on.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// Only the base64 alphabet with its padding sign passes; a line with spaces or any other character
// inside is not taken as a key line.
bool is_key_line_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// The lines of a text: split at line feeds, a carriage return just before one dropped with it, no
// empty last line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
    // Each view points into text, so text must outlive the result. Example: "a\r\n\nb" gives "a",
    // "" and "b", and "" gives no lines. A carriage return at the very end, with no line feed
    // after it, is kept.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Wraps a strict base64 decode so that the error message names which line failed, using what as
// the label.
zorvek::Result<std::string, std::string> decode_line(std::string_view line, std::string_view what) {
    auto decoded = core::decode_base64_strict(line);
    if (!decoded.ok()) {
        return fail(std::string(what) + " is not base64: " + decoded.error());
    }
    return std::move(decoded).value();
}

// Precondition: bytes holds at least N bytes. Nothing is bounds-checked here, so each caller
// checks the decoded length before copying.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& target, std::string_view bytes) {
    for (std::size_t i = 0; i < N; ++i) {
        target[i] = static_cast<std::uint8_t>(bytes[i]);
    }
}

// True only when libsodium returns 0, that is, when the detached signature matches message under
// key.
bool verify_ed25519(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                    const std::array<std::uint8_t, 32>& key) {
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}

}  // namespace

// Returns the first line that, after trimming white space, has at least 40 characters, begins with
// "RW" and uses only base64 characters. The view points into text. Header lines such as an
// untrusted comment fail these tests and are skipped.
std::optional<std::string_view> contains_minisign_key_line(std::string_view text) {
    for (const std::string_view raw : split_lines(text)) {
        const std::string_view line = trim_unicode_white_space(raw);
        if (line.size() < 40 || !line.starts_with("RW")) {
            continue;
        }
        bool passes = true;
        for (const char c : line) {
            if (!is_key_line_character(c)) {
                passes = false;
                break;
            }
        }
        if (passes) {
            return line;
        }
    }
    return std::nullopt;
}

// Decodes the whole line, requires exactly 42 bytes and the "Ed" tag, then takes bytes 2 to 9 as
// the key id and bytes 10 to 41 as the key.
zorvek::Result<MinisignPublicKey, std::string> parse_minisign_key_line(std::string_view line) {
    auto bytes = decode_line(line, "the public key line");
    if (!bytes.ok()) {
        return std::move(bytes).failure();
    }
    const std::string& raw = bytes.value();
    if (raw.size() != kKeyLineBytes) {
        return fail("the public key line holds " + std::to_string(raw.size()) + " bytes instead of " +
                    std::to_string(kKeyLineBytes));
    }
    if (raw.compare(0, 2, "Ed") != 0) {
        return fail(std::string("the public key's algorithm is not Ed25519"));
    }
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(raw).substr(2, 8));
    copy_bytes(key.key, std::string_view(raw).substr(10, 32));
    return key;
}

// Any text around the key line, such as a comment line above it, is ignored; only the first
// matching line is parsed.
zorvek::Result<MinisignPublicKey, std::string> parse_minisign_public_key_file(std::string_view text) {
    const auto line = contains_minisign_key_line(text);
    if (!line) {
        return fail(std::string("the public key text holds no minisign key line"));
    }
    return parse_minisign_key_line(*line);
}

zorvek::Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    // split_lines drops the empty line after a final line feed, so a file ending in a newline
    // still counts four lines, while a blank line anywhere else makes five.
    if (lines.size() != 4) {
        return fail("the signature has " + std::to_string(lines.size()) + " lines instead of 4");
    }
    // split_lines removes only one carriage return before each line feed. Any that remain are
    // refused here, including one on the last line with no line feed after it.
    for (const std::string_view line : lines) {
        if (line.find('\r') != std::string_view::npos) {
            return fail(std::string("the signature holds a carriage return inside a line"));
        }
    }
    if (!lines[0].starts_with(kUntrustedPrefix)) {
        return fail(std::string("the signature's first line is not an untrusted comment"));
    }
    if (!lines[2].starts_with(kTrustedPrefix)) {
        return fail(std::string("the signature's third line is not a trusted comment"));
    }

    auto signature_bytes = decode_line(lines[1], "the signature line");
    if (!signature_bytes.ok()) {
        return std::move(signature_bytes).failure();
    }
    const std::string& raw = signature_bytes.value();
    if (raw.size() != kSignatureLineBytes) {
        return fail("the signature line holds " + std::to_string(raw.size()) + " bytes instead of " +
                    std::to_string(kSignatureLineBytes));
    }
    MinisignSignature signature;
    // "ED" marks a signature over the BLAKE2b hash of the payload, and "Ed" marks one over the
    // payload itself; verify_minisign branches on this.
    if (raw.compare(0, 2, "ED") == 0) {
        signature.algorithm = MinisignAlgorithm::Prehashed;
    } else if (raw.compare(0, 2, "Ed") == 0) {
        signature.algorithm = MinisignAlgorithm::Legacy;
    } else {
        return fail(std::string("the signature's algorithm is neither Ed nor ED"));
    }
    copy_bytes(signature.key_id, std::string_view(raw).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(raw).substr(10, 64));
    // Everything after the prefix is kept verbatim, with no trimming, because the global signature
    // covers these exact bytes.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

    // The fourth line is a bare 64-byte Ed25519 signature, with no algorithm or key id head.
    auto global_bytes = decode_line(lines[3], "the global signature line");
    if (!global_bytes.ok()) {
        return std::move(global_bytes).failure();
    }
    if (global_bytes.value().size() != 64) {
        return fail("the global signature holds " + std::to_string(global_bytes.value().size()) +
                    " bytes instead of 64");
    }
    copy_bytes(signature.global_signature, global_bytes.value());
    return signature;
}

zorvek::Result<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                  std::string_view payload) {
    if (!sodium_ready()) {
        return fail(std::string("the cryptography library could not be initialised"));
    }
    // Comparing ids first gives a clear message when the signature was made with another key,
    // instead of a bare verification failure.
    if (signature.key_id != key.key_id) {
        return fail("the signature's key id is " + minisign_key_id_text(signature.key_id) +
                    " but the public key's is " + minisign_key_id_text(key.key_id));
    }

    bool file_ok = false;
    if (signature.algorithm == MinisignAlgorithm::Prehashed) {
        // An unkeyed hash at libsodium's largest digest size, 64 bytes; the signature is checked
        // over these digest bytes rather than over the payload.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(payload.data()),
                           payload.size(), nullptr, 0);
        file_ok = verify_ed25519(signature.signature,
                                 std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), key.key);
    } else {
        file_ok = verify_ed25519(signature.signature, payload, key.key);
    }
    if (!file_ok) {
        return fail(std::string("signature verification failed"));
    }

    // The global signature covers the 64 signature bytes followed by the trusted comment. Changing
    // the comment, or pairing it with another file's signature, therefore fails this check.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (!verify_ed25519(signature.global_signature, signed_comment, key.key)) {
        return fail(std::string("trusted comment signature verification failed"));
    }
    return {};
}

std::string minisign_key_id_text(const MinisignKeyId& key_id) {
    std::uint64_t value = 0;
    // Bytes are read from last to first, so the last byte is the most significant: key id bytes 01
    // 00 00 00 00 00 00 00 print as "0000000000000001".
    for (std::size_t i = key_id.size(); i-- > 0;) {
        value = (value << 8) | key_id[i];
    }
    // Holds 16 hex digits plus the terminating NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace zorvek::selfupdate
