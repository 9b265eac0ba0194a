#pragma once

// A sound game manifest in the compact form the writers make, and small helpers to read documents.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/json/reader.hpp"

namespace zorvek::contract::test {

inline constexpr std::string_view kDigestA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kDigestB = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// Two files, one with both optional members set and one without; the signature text is only a
// placeholder of the right form here (the trust checks make real ones).
inline const std::string kCompactManifest =
    R"({"manifest_version":1,"product":"zorvek-online-game","game_version":"1.2.0","channel":"stable",)"
    R"("platform":"windows","architecture":"x86_64","published_at_utc":"2025-03-01T10:00:00Z",)"
    R"("base_url":"http://127.0.0.1:7878/","files":[)"
    R"({"path":"bin/game.exe","size_bytes":1024,"sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
    R"("executable":true,"compressed":false,"relative_url":"game/files/1.2.0/bin/game.exe",)"
    R"("previous_sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210","permissions_mode":493},)"
    R"({"path":"data/a.pak","size_bytes":10,"sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",)"
    R"("executable":false,"compressed":false,"relative_url":"game/files/1.2.0/data/a.pak",)"
    R"("previous_sha256":null,"permissions_mode":null}],)"
    R"("executable_path":"bin/game.exe","total_size_bytes":1034,)"
    R"("signature":{"algorithm":"ed25519","signature":"c2lnbmF0dXJlLXRleHQtMTIzNA==","key_id":"dev-1"}})";

// The same manifest as written pretty.
inline const std::string kPrettyManifest = R"({
  "manifest_version": 1,
  "product": "zorvek-online-game",
  "game_version": "1.2.0",
  "channel": "stable",
  "platform": "windows",
  "architecture": "x86_64",
  "published_at_utc": "2025-03-01T10:00:00Z",
  "base_url": "http://127.0.0.1:7878/",
  "files": [
    {
      "path": "bin/game.exe",
      "size_bytes": 1024,
      "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "executable": true,
      "compressed": false,
      "relative_url": "game/files/1.2.0/bin/game.exe",
      "previous_sha256": "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",
      "permissions_mode": 493
    },
    {
      "path": "data/a.pak",
      "size_bytes": 10,
      "sha256": "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",
      "executable": false,
      "compressed": false,
      "relative_url": "game/files/1.2.0/data/a.pak",
      "previous_sha256": null,
      "permissions_mode": null
    }
  ],
  "executable_path": "bin/game.exe",
  "total_size_bytes": 1034,
  "signature": {
    "algorithm": "ed25519",
    "signature": "c2lnbmF0dXJlLXRleHQtMTIzNA==",
    "key_id": "dev-1"
  }
})";

inline json::Result<GameManifest> read_manifest(std::string_view text) {
    return json::read_document(text, deserialize_game_manifest);
}

// The manifest of a text that must read; fails the calling test otherwise.
inline GameManifest manifest_of(std::string_view text) {
    auto manifest = read_manifest(text);
    if (!manifest.ok()) {
        ADD_FAILURE() << json::format_error(manifest.error());
        return read_manifest(kCompactManifest).value();
    }
    return std::move(manifest).value();
}

// The read error's message (without its position) of a text that must not read.
inline std::string manifest_error(std::string_view text) {
    auto manifest = read_manifest(text);
    if (manifest.ok()) {
        return "(read without error)";
    }
    return manifest.error().message;
}

// Replaces the first occurrence of `from` in `text`; fails the test when it does not occur.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "fixture lacks " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

}  // namespace zorvek::contract::test
