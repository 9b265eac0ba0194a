/*
 * Tests the embedded asset table generated from a test page build against the files of that build
 * folder. Every entry must decompress to its file's bytes, and request paths must resolve through
 * the fallbacks. Pages must be served with the given content security policy, and damaged entries
 * must fail.
 */
#include "zorvek/host/asset_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "zorvek/testing/temp_folder.hpp"
#include "zorvek_desktop_host_test_page.hpp"

namespace zorvek::host {
namespace {

// The generated table under test; the dist folder it was packed from is named by
// ZORVEK_HOST_TEST_DIST.
const AssetTable& table() { return embedded::desktop_host_test_page(); }

// Keys start with '/', so callers strip it before joining with the folder: "/index.html" reads
// index.html.
std::string dist_file(std::string_view relative) {
    return testing::read_file(std::filesystem::path(ZORVEK_HOST_TEST_DIST) / relative);
}

TEST(AssetTable, PacksEveryFileOfTheFolderUnderItsAbsolutePath) {
    std::vector<std::string> keys;
    for (const EmbeddedAsset& asset : table().assets) {
        keys.emplace_back(asset.key);
        const auto bytes = decompress_asset(asset);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(*bytes, dist_file(asset.key.substr(1))) << asset.key;
        // A stored stream is expected to stay under the content size plus 16 bytes, so even a file
        // that does not compress grows by at most 15.
        EXPECT_LT(asset.stream_size, asset.content_size + 16) << asset.key;
    }
    // The table is expected to list the five files in this sorted order.
    EXPECT_EQ(keys, (std::vector<std::string>{"/about.html", "/assets/app-t3st.css", "/assets/app-t3st.js",
                                              "/help/index.html", "/index.html"}));
}

TEST(AssetTable, RequestPathsResolveWithTheFallbacks) {
    struct Case {
        std::string_view path;
        std::string_view key;
    };
    // Empty paths, a missing leading slash, a trailing slash and doubled slashes all reach a key;
    // "/about" gains ".html", "/help" gains "/index.html", and any path that finds nothing falls
    // back to the start page.
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html/", "/index.html"},
        {"index.html", "/index.html"},
        {"/assets/app-t3st.css", "/assets/app-t3st.css"},
        {"/about", "/about.html"},         // the path with ".html"
        {"/help", "/help/index.html"},     // the path with "/index.html"
        {"/help/", "/help/index.html"},
        {"/nope", "/index.html"},          // nothing else answers: the start page
        {"/assets/missing.js", "/index.html"},
        {"//", "/index.html"},
    };
    for (const Case& c : cases) {
        const auto key = resolve_asset_key(table(), c.path);
        ASSERT_TRUE(key.has_value()) << c.path;
        EXPECT_EQ(*key, c.key) << "path \"" << c.path << "\"";
    }
}

// Only HTML answers carry the policy, including the start page given for an unknown path; CSS and
// JavaScript get none, and when no policy is given no page gets one.
TEST(AssetTable, ServesPagesWithThePolicyAndOtherFilesWithout) {
    const std::optional<std::string> policy = "default-src 'self'";
    struct Case {
        std::string_view path;
        std::string_view file;
        std::string_view type;
        bool has_policy;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html", true},
        {"/index.html/", "index.html", "text/html", true},
        {"/nope", "index.html", "text/html", true},
        {"/about", "about.html", "text/html", true},
        {"/assets/app-t3st.css", "assets/app-t3st.css", "text/css", false},
        {"/assets/app-t3st.js", "assets/app-t3st.js", "text/javascript", false},
    };
    for (const Case& c : cases) {
        const auto served = serve_asset(table(), c.path, policy);
        ASSERT_TRUE(served.ok()) << served.error();
        EXPECT_EQ(served->bytes, dist_file(c.file)) << c.path;
        EXPECT_EQ(served->content_type, c.type) << c.path;
        EXPECT_EQ(served->content_security_policy.has_value(), c.has_policy) << c.path;
        if (c.has_policy) {
            EXPECT_EQ(*served->content_security_policy, *policy);
        }
    }
    const auto without_policy = serve_asset(table(), "/", std::nullopt);
    ASSERT_TRUE(without_policy.ok());
    EXPECT_FALSE(without_policy->content_security_policy.has_value());
}

// The type follows the extension only after a file name: "/.js" and a bare "/html" are served as
// octet-stream.
TEST(AssetTable, ContentTypesByExtension) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-DVaTJ3Os.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/index-RVXl3408.css"), "text/css");
    EXPECT_EQ(content_type_for("/favicon.ico"), "image/x-icon");
    EXPECT_EQ(content_type_for("/data.bin"), "application/octet-stream");
    EXPECT_EQ(content_type_for("/.js"), "application/octet-stream");
    EXPECT_EQ(content_type_for("/html"), "application/octet-stream");
}

TEST(AssetTable, DamagedStreamsAndWrongLengthsFail) {
    const EmbeddedAsset* page = table().find("/index.html");
    ASSERT_NE(page, nullptr);
    // The recorded length one byte short or long of the real content.
    for (const std::size_t size : {page->content_size - 1, page->content_size + 1}) {
        EmbeddedAsset wrong = *page;
        wrong.content_size = size;
        // Neither size may decode: the recorded length must match the content exactly.
        EXPECT_FALSE(decompress_asset(wrong).ok()) << size;
    }
    // A stream cut short.
    EmbeddedAsset cut = *page;
    cut.stream_size = page->stream_size / 2;
    EXPECT_FALSE(decompress_asset(cut).ok());
    // Bytes that are no brotli stream.
    const unsigned char garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const EmbeddedAsset bad{"/index.html", garbage, sizeof garbage, 10};
    const EmbeddedAsset entries[] = {bad};
    const AssetTable damaged{entries};
    // Serving "/" reaches this entry through its key, and the failure must name that key.
    const auto served = serve_asset(damaged, "/", std::nullopt);
    ASSERT_FALSE(served.ok());
    EXPECT_NE(served.error().find("/index.html"), std::string::npos) << served.error();
}

// Without /index.html there is no fallback: "/" resolves to nothing and an unknown path fails,
// while an exact key is still served.
TEST(AssetTable, WithoutAStartPageAnUnknownPathFails) {
    const EmbeddedAsset* style = table().find("/assets/app-t3st.css");
    ASSERT_NE(style, nullptr);
    const EmbeddedAsset entries[] = {*style};
    const AssetTable only_style{entries};
    EXPECT_FALSE(resolve_asset_key(only_style, "/").has_value());
    EXPECT_FALSE(serve_asset(only_style, "/nope", std::nullopt).ok());
    EXPECT_TRUE(serve_asset(only_style, "/assets/app-t3st.css", std::nullopt).ok());
}

}  // namespace
}  // namespace zorvek::host
