/*
 * Fetches the latest news document from the update service and returns its items only when every
 * one passes validation. It builds the service's HTTP client, resolves the news/latest.json
 * artifact URL through it, downloads at most kMaxNewsDocumentBytes, parses the document, then
 * checks each item in order. Client, URL and download failures pass through unchanged. A parse
 * failure, or the first item that breaks a rule, becomes a ManifestValidation error tagged
 * news.parse or news.validate.
 */
#include "zorvek/update/fetch_news.hpp"

#include <utility>

#include "zorvek/contract/document_limits.hpp"
#include "zorvek/update/service_http_client.hpp"
#include "zorvek/update/update_http_requests.hpp"
#include "zorvek/update/update_urls.hpp"

namespace zorvek::update {

namespace {

// Both content failures share this user message and kind; only the diagnostic and the operation
// tag differ.
core::LauncherError news_invalid(std::string diagnostic, std::string_view operation) {
    return core::new_launcher_error_with_detail(core::ErrorKind::ManifestValidation, "News metadata is invalid.",
                                                std::move(diagnostic), false, operation);
}

}  // namespace

core::CoreResult<std::vector<contract::LauncherNews>> fetch_news(const UpdateService& service) {
    auto client = update_http_client(service);
    if (!client.ok()) {
        return std::move(client).failure();
    }
    auto news_url = resolve_artifact_url(client.value(), "news/latest.json");
    if (!news_url.ok()) {
        return std::move(news_url).failure();
    }
    auto bytes = http_get_bytes(client.value(), news_url.value(), contract::kMaxNewsDocumentBytes);
    if (!bytes.ok()) {
        return std::move(bytes).failure();
    }
    auto items = contract::parse_launcher_news_document(bytes.value());
    if (!items.ok()) {
        // The JSON error text is attached as the source message, under a fixed diagnostic.
        return fail(core::with_source_message(news_invalid("news JSON could not be parsed", "news.parse"),
                                              json::format_error(items.error())));
    }
    // One bad item rejects the whole list, so no partial news is ever returned.
    for (const auto& item : items.value()) {
        if (auto rules = contract::validate_news_item(item); !rules.ok()) {
            return fail(news_invalid(contract::format_contract_error(rules.error()), "news.validate"));
        }
    }
    return std::move(items).value();
}

}  // namespace zorvek::update
