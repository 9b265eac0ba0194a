#include <gtest/gtest.h>

#include "manifest_fixture.hpp"
#include "zorvek/contract/launcher_news.hpp"

namespace zorvek::contract {
namespace {

using test::replaced;

const std::string kItem =
    R"({"id":"news-1","title":"Patch 1.2","summary":"Short","body":"Long text","image_url":null,"link_url":null,)"
    R"("published_at_utc":"2025-03-01T10:00:00Z","expires_at_utc":null,"priority":-5,"locale":"pt-BR"})";

std::vector<LauncherNews> news_of(std::string_view text) {
    auto list = parse_launcher_news_document(text);
    if (!list.ok()) {
        ADD_FAILURE() << json::format_error(list.error()) << "\n" << text;
        return {};
    }
    return std::move(list).value();
}

std::string compact(const std::vector<LauncherNews>& items) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    serialize_launcher_news_list(writer, items);
    return out;
}

TEST(LauncherNews, ReadsAndWritesTheListInDocumentOrder) {
    EXPECT_TRUE(news_of("  [ ]\n").empty());
    EXPECT_EQ(compact({}), "[]");

    const auto items = news_of("[" + kItem + "," + replaced(kItem, R"("priority":-5)", R"("priority":9)") + "]");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].priority, -5);
    EXPECT_EQ(items[1].priority, 9);
    EXPECT_TRUE(validate_news_item(items[0]).ok());
    EXPECT_EQ(compact(items), "[" + kItem + "," + replaced(kItem, R"("priority":-5)", R"("priority":9)") + "]");

    // Absent optional members read as null; a zero offset in digits is held and written with Z; the
    // positional form reads like the object.
    const auto absent = news_of("[" + replaced(replaced(kItem, R"("image_url":null,"link_url":null,)", ""),
                                               "10:00:00Z\",\"expires_at_utc\":null", "10:00:00+00:00\"") +
                                "]");
    ASSERT_EQ(absent.size(), 1u);
    EXPECT_EQ(absent[0], items[0]);
    const auto positional =
        news_of(R"([["news-1","Patch 1.2","Short","Long text",null,null,"2025-03-01T10:00:00Z",null,-5,"pt-BR"]])");
    ASSERT_EQ(positional.size(), 1u);
    EXPECT_EQ(positional[0], items[0]);
}

TEST(LauncherNews, RefusesUnreadableDocuments) {
    const std::pair<std::string, std::string> cases[] = {
        {"[" + replaced(replaced(kItem, R"(,"priority":-5)", ""), R"(,"locale":"pt-BR")", "") + "]",
         "missing field `priority`"},
        {"[" + replaced(kItem, R"("summary")", R"("title":"again","summary")") + "]", "duplicate field `title`"},
        {"[" + replaced(kItem, R"("priority":-5)", R"("priority":2147483648)") + "]",
         "invalid value: integer `2147483648`, expected i32"},
        {"[" + replaced(kItem, R"("priority":-5)", R"("priority":1.0)") + "]",
         "invalid type: floating point `1.0`, expected i32"},
        {"[" + replaced(kItem, "2025-03-01T10:00:00Z", "2025-03-01T10:00:00+01:00") + "]",
         "InvalidManifest: timestamp offset must be UTC"},
        {"[" + replaced(kItem, R"("title":"Patch 1.2")", R"("title":null)") + "]", "invalid type: null, expected a string"},
        {R"([["news-1","Patch 1.2","Short","Long text",null,null,"2025-03-01T10:00:00Z",null,-5]])",
         "invalid length 9, expected struct LauncherNews with 10 elements"},
        {"[1]", "invalid type: integer `1`, expected struct LauncherNews"},
        {kItem, "invalid type: map, expected a sequence"},
        {"[] []", "trailing characters"},
    };
    for (const auto& [text, message] : cases) {
        const auto list = parse_launcher_news_document(text);
        ASSERT_FALSE(list.ok()) << text;
        EXPECT_EQ(list.error().message, message) << text;
    }
}

TEST(LauncherNews, RulesReportTheFirstFailingStep) {
    struct Case {
        std::string from;
        std::string to;
        const char* message;
    };
    const Case cases[] = {
        {R"("id":"news-1")", R"("id":" news-1")", "id must not be empty or padded"},
        {R"("id":"news-1")", R"("id":"")", "id must not be empty or padded"},
        {R"("id":"news-1")", R"("id":"news\t1")", "id must not contain control characters"},
        {R"("id":"news-1")", R"("id":"news\u007f1")", "id must not contain control characters"},
        {R"("title":"Patch 1.2")", R"("title":" \t ")", "title must not be empty"},
        {R"("summary":"Short","body":"Long text","image_url":null)", R"("summary":"","body":"Long text","image_url":"ftp://x/a.png")",
         "summary must not be empty"},
        {R"("body":"Long text")", R"("body":"\u3000")", "body must not be empty"},
        {R"("locale":"pt-BR")", R"("locale":"")", "locale must not be empty"},
        {R"("image_url":null)", R"("image_url":"ftp://x/a.png")", "image_url must use http or https"},
        {R"("link_url":null)", R"("link_url":"news/1")", "link_url must be an absolute URL"},
        {R"("expires_at_utc":null)", R"("expires_at_utc":"2025-03-01T10:00:00Z")",
         "expires_at_utc must be after published_at_utc"},
        {R"("expires_at_utc":null)", R"("expires_at_utc":"2025-03-01T09:59:59.999999999Z")",
         "expires_at_utc must be after published_at_utc"},
    };
    for (const auto& c : cases) {
        const auto items = news_of("[" + replaced(kItem, c.from, c.to) + "]");
        ASSERT_EQ(items.size(), 1u) << c.to;
        const auto result = validate_news_item(items[0]);
        ASSERT_FALSE(result.ok()) << c.to;
        EXPECT_EQ(result.error(), (ContractError{ContractErrorCode::InvalidManifest, c.message})) << c.to;
    }
    const std::pair<std::string, std::string> passing[] = {
        {R"("expires_at_utc":null)", R"("expires_at_utc":"2025-03-01T10:00:00.000000001Z")"},
        {R"("expires_at_utc":null)", R"("expires_at_utc":"2000-01-01T00:00:00Z","published_at_utc":"1999-12-31T23:59:59Z")"},
        {R"("title":"Patch 1.2")", R"("title":"Patch\n1.2 ")"},
        {R"("link_url":null)", R"("link_url":"https://news.example/1")"},
    };
    for (const auto& [from, to] : passing) {
        std::string item = replaced(kItem, from, to);
        if (to.find("1999") != std::string::npos) {
            item = replaced(item, R"("published_at_utc":"2025-03-01T10:00:00Z",)", "");
        }
        const auto items = news_of("[" + item + "]");
        ASSERT_EQ(items.size(), 1u) << to;
        EXPECT_TRUE(validate_news_item(items[0]).ok()) << to;
    }
}

}  // namespace
}  // namespace zorvek::contract
