#pragma once

// The page's files as the program carries them: one raw brotli stream per file, keyed by its absolute
// path below the application's origin, decompressed anew for every request.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::host {

struct EmbeddedAsset {
    // The file's path below the origin, beginning with "/" ("/index.html", "/assets/index-1a2b.js").
    std::string_view key;
    const unsigned char* stream = nullptr;  // raw brotli stream (no container)
    std::size_t stream_size = 0;
    std::size_t content_size = 0;  // bytes after decompression
};

// A read-only table of embedded files, made by zorvek-asset-pack.
struct AssetTable {
    std::span<const EmbeddedAsset> assets;

    const EmbeddedAsset* find(std::string_view key) const;
};

// The key that answers a request path: one trailing "/" is removed and an empty path means
// "index.html"; then the path itself, the path with ".html", the path with "/index.html" and finally
// "/index.html" are tried in turn. Nothing when even the start page is missing.
std::optional<std::string_view> resolve_asset_key(const AssetTable& table, std::string_view request_path);

// The content type of a key by its extension ("text/html" for pages, "text/javascript" for scripts,
// "text/css" for style sheets, "application/octet-stream" for anything unknown).
std::string_view content_type_for(std::string_view key);

// The file's bytes. Fails with a text when the stream is damaged or its length differs from the table.
zorvek::Result<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

// One answer of the application's scheme.
struct ServedAsset {
    std::string key;
    std::string content_type;
    std::string bytes;
    // Sent as the "Content-Security-Policy" header; pages only, and only when a policy is configured.
    std::optional<std::string> content_security_policy;
};

// What the scheme answers for a request path: the resolved file, decompressed, with its content type;
// a page (key ending in ".html") carries `page_policy` when there is one. Fails with a text when no key
// answers or the stream cannot be decompressed.
zorvek::Result<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view request_path,
                                                     const std::optional<std::string>& page_policy);

}  // namespace zorvek::host
