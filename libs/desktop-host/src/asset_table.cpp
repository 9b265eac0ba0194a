/*
 * Looks up, unpacks and describes the page's embedded files. serve_asset chains the other
 * functions: resolve_asset_key maps a request path to a stored key, find returns that entry,
 * decompress_asset inflates its brotli stream into exactly the recorded size, and content_type_for
 * names a type from the key's extension. Only HTML answers carry the page's policy.
 */
#include "zorvek/host/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace zorvek::host {

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
    for (const EmbeddedAsset& asset : assets) {
        // A linear scan. Entries without a stream, such as the placeholder row the packer writes
        // for an empty table, never match.
        if (asset.stream != nullptr && asset.key == key) {
            return &asset;
        }
    }
    return nullptr;
}

std::optional<std::string_view> resolve_asset_key(const AssetTable& table, std::string_view request_path) {
    std::string_view path = request_path;
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    // Trailing and leading slashes go first, so "/settings/" tries "/settings", "/settings.html",
    // "/settings/index.html" and then "/index.html"; an empty path or "/" starts from
    // "/index.html". The last candidate makes any unknown path fall back to the start page when
    // the table has one.
    const std::string base = "/" + std::string(path.empty() ? std::string_view("index.html") : path);
    const std::array<std::string, 4> candidates = {base, base + ".html", base + "/index.html", "/index.html"};
    for (const std::string& candidate : candidates) {
        if (const EmbeddedAsset* asset = table.find(candidate)) {
            // The returned view points into the table's own key, so it lives as long as the table.
            return asset->key;
        }
    }
    return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Kind, 11> kKinds = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
    }};
    const auto slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    for (const Kind& kind : kKinds) {
        // Only the last path segment counts, and it must be longer than the extension, so a file
        // named just ".js" gets the octet-stream default.
        if (name.size() > kind.extension.size() && name.ends_with(kind.extension)) {
            return kind.type;
        }
    }
    return "application/octet-stream";
}

zorvek::Result<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.content_size, '\0');
    std::size_t decoded = out.size();
    // The buffer has exactly the recorded size: a stream holding more fails for want of output space,
    // one holding less shows in the decoded count.
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        asset.stream_size, asset.stream, &decoded, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return zorvek::fail(std::string("embedded asset ") + std::string(asset.key) + " cannot be decompressed");
    }
    if (decoded != asset.content_size) {
        return zorvek::fail(std::string("embedded asset ") + std::string(asset.key) + " has " +
                            std::to_string(decoded) + " bytes instead of " + std::to_string(asset.content_size));
    }
    return out;
}

zorvek::Result<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view request_path,
                                                     const std::optional<std::string>& page_policy) {
    const auto key = resolve_asset_key(table, request_path);
    if (!key) {
        return zorvek::fail(std::string("no embedded asset answers ") + std::string(request_path));
    }
    // The key came from find, so this lookup cannot miss.
    auto bytes = decompress_asset(*table.find(*key));
    if (!bytes.ok()) {
        return std::move(bytes).failure();
    }
    ServedAsset served;
    served.key = std::string(*key);
    served.content_type = std::string(content_type_for(*key));
    served.bytes = std::move(bytes).value();
    if (served.key.ends_with(".html")) {
        served.content_security_policy = page_policy;
    }
    return served;
}

}  // namespace zorvek::host
