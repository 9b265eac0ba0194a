// The news of the launcher service against nginx: what the front end gets and what becomes the last error.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "release_repository.hpp"
#include "zorvek/service/launcher_service.hpp"

namespace zorvek::service {
namespace {

using namespace test;

// With no title given, the title becomes "Title n". Item n is published on day n % 9 + 1, so n = 4
// falls on 2021-01-05. Priority is 10 - n, and odd n gets pt-BR while even n gets en-US.
std::string news_item(int n, const std::string& title = "", const std::string& expires = "null") {
    const std::string id = "news-" + std::to_string(n);
    return R"({"id":")" + id + R"(","title":")" + (title.empty() ? "Title " + std::to_string(n) : title) +
           R"(","summary":"Resumo","body":"Corpo","image_url":null,"link_url":"https://zorvek.example/n/)" +
           std::to_string(n) + R"(","published_at_utc":"2021-01-0)" + std::to_string(n % 9 + 1) +
           R"(T10:00:00Z","expires_at_utc":)" + expires + R"(,"priority":)" + std::to_string(10 - n) +
           R"(,"locale":")" + (n % 2 ? "pt-BR" : "en-US") + R"("})";
}

// The item numbered `invalid` gets a title of one space, which the service must reject as blank.
std::string news_list(int count, std::optional<int> invalid = std::nullopt) {
    std::string text = "[";
    for (int n = 1; n <= count; ++n) {
        text += (n > 1 ? "," : "") + news_item(n, invalid == n ? " " : "");
    }
    return text + "]";
}

struct NewsCase {
    const char* name;
    // When present, the test writes this text as the served news document before calling get_news.
    std::optional<std::string> document;  // absent: no news file on the server
    // When true, the base URL points at an unused loopback port, so nothing answers.
    bool server_stopped;
    // The ids the front end must receive, in order.
    std::vector<std::string> ids;
    // The last error afterwards: its code and operation, or nullptr when it must stay as it was.
    const char* error_code;
    const char* error_operation;
    const char* diagnostic;
};

TEST(LauncherServiceNews, DocumentsAndFailuresAsTheFrontEndSeesThem) {
    // All cases share one service and one news path; each case resets settings, the document and
    // the last error first.
    const NewsCase cases[] = {
        {"an empty list", "[]", false, {}, nullptr, nullptr, nullptr},
        {"three items in document order, expired ones included",
         "[" + news_item(3, "", R"("2021-02-01T00:00:00Z")") + "," + news_item(1) + "," +
             news_item(2, "", R"("2021-01-04T00:00:00Z")") + "]",
         false, {"news-3", "news-1", "news-2"}, nullptr, nullptr, nullptr},
        {"an object instead of a list", "{}", false, {}, "MANIFEST_VALIDATION", "news.parse",
         "news JSON could not be parsed"},
        {"ten items, the seventh with a blank title", news_list(10, 7), false, {}, "MANIFEST_VALIDATION",
         "news.validate", "InvalidManifest: title must not be empty"},
        {"ten items, all sound", news_list(10), false,
         {"news-1", "news-2", "news-3", "news-4", "news-5", "news-6", "news-7", "news-8", "news-9", "news-10"},
         nullptr, nullptr, nullptr},
        {"no news on the server (404)", std::nullopt, false, {}, nullptr, nullptr, nullptr},
        {"server stopped", "[]", true, {}, nullptr, nullptr, nullptr},
    };

    zorvek::testing::TempFolder temp;
    ReleaseRepository repository(temp / "repository");
    auto created = LauncherService::create(LauncherServiceConfig{
        .runtime_paths = core::runtime_paths_from_root(temp / "runtime").value(),
        .public_key = repository.public_key(),
        .launcher_version = "0.1.3",
        .default_settings = core::default_development_settings(),
        .origin_policy = core::development_origin_policy(),
    });
    ASSERT_TRUE(created.ok());
    LauncherService& service = created.value();
    ASSERT_TRUE(service.initialize_launcher().ok());
    // The news document sits under the repository's server root at news/latest.json, where the
    // service fetches it from the origin.
    const std::filesystem::path document = repository.server_root() / "news" / "latest.json";
    std::filesystem::create_directories(document.parent_path());

    // An earlier failure that must survive every case that records nothing.
    const core::LauncherErrorDto earlier{"DATABASE", "Banco local recuperado. Verifique ou repare a instalacao.",
                                         "earlier failure", "database.recover", true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = core::default_development_settings();
        settings.update_base_url =
            c.server_stopped ? "http://127.0.0.1:" + std::to_string(zorvek::testing::unused_loopback_port())
                             : repository.origin();
        ASSERT_TRUE(service.save_settings(settings).ok());
        // Removed first so a case without a document gets a 404; removing a missing file only
        // returns false.
        std::filesystem::remove(document);
        if (c.document) {
            zorvek::testing::write_file(document, *c.document);
        }
        // Reseeded each time because the failing cases overwrite it.
        service.last_error() = earlier;
        const auto log_before = zorvek::testing::read_file(service.logs_directory() / "launcher.log");

        // get_news returns the list directly; a failure shows up only as an empty list and, for
        // some failures, a new last error.
        const auto news = service.get_news();

        std::vector<std::string> ids;
        for (const auto& item : news) {
            ids.push_back(item.id);
        }
        EXPECT_EQ(ids, c.ids);
        // A 404 and an unreachable server both return nothing and leave the earlier error
        // untouched.
        if (c.error_code == nullptr) {
            EXPECT_EQ(service.last_error(), earlier);
        } else {
            ASSERT_TRUE(service.last_error().has_value());
            EXPECT_EQ(service.last_error()->code, c.error_code);
            EXPECT_EQ(service.last_error()->operation, c.error_operation);
            EXPECT_EQ(service.last_error()->diagnostic_message, c.diagnostic);
            // Parse and validation failures of the news are recorded as not retryable.
            EXPECT_FALSE(service.last_error()->retryable);
        }
        // News touches neither the log, nor the state, nor the plan.
        EXPECT_EQ(zorvek::testing::read_file(service.logs_directory() / "launcher.log"), log_before);
        const auto status = service.get_launcher_status();
        ASSERT_TRUE(status.ok());
        // After every case the state is still Idle and there is no current plan.
        EXPECT_EQ(status->state, core::LauncherState::Idle);
        EXPECT_FALSE(service.update_service().current_plan());
    }
}

TEST(LauncherServiceNews, ItemsKeepEveryFieldAsPublished) {
    zorvek::testing::TempFolder temp;
    ReleaseRepository repository(temp / "repository");
    const std::filesystem::path source = temp / "news.json";
    // The expiry carries a fractional second, which must come back exactly as written.
    zorvek::testing::write_file(source, "[" + news_item(4, "Nova temporada", R"("2022-01-01T00:00:00.5Z")") + "]");
    // The publisher's news command writes the source document into the repository's server root,
    // where the service reads it.
    ReleaseRepository::run_publisher({"news", "--out", repository.server_root().string(), source.string()});

    auto service = LauncherService::create(LauncherServiceConfig{
        .runtime_paths = core::runtime_paths_from_root(temp / "runtime").value(),
        .public_key = repository.public_key(),
        .launcher_version = "0.1.3",
        .default_settings = core::default_development_settings(),
        .origin_policy = core::development_origin_policy(),
    });
    ASSERT_TRUE(service.ok());
    auto settings = core::default_development_settings();
    settings.update_base_url = repository.origin();
    ASSERT_TRUE(service->save_settings(settings).ok());

    const auto news = service->get_news();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].id, "news-4");
    EXPECT_EQ(news[0].title, "Nova temporada");
    EXPECT_EQ(news[0].summary, "Resumo");
    EXPECT_EQ(news[0].body, "Corpo");
    EXPECT_FALSE(news[0].image_url.has_value());
    EXPECT_EQ(news[0].link_url, "https://zorvek.example/n/4");
    // Item 4 is published on day 4 % 9 + 1 = 5.
    EXPECT_EQ(news[0].published_at_utc.as_str(), "2021-01-05T10:00:00Z");
    ASSERT_TRUE(news[0].expires_at_utc.has_value());
    EXPECT_EQ(news[0].expires_at_utc->as_str(), "2022-01-01T00:00:00.5Z");
    // The priority is 10 - 4.
    EXPECT_EQ(news[0].priority, 6);
    // 4 is even, so the item is en-US.
    EXPECT_EQ(news[0].locale, "en-US");
}

}  // namespace
}  // namespace zorvek::service
