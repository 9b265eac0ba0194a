// news --out SERVER_DIR FILE: validates a news list and publishes it as news/latest.json.
#include <iostream>

#include "publisher.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/contract/launcher_news.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::publisher {

Outcome run_news(const Options& options) {
    // parse_options accepts --out without requiring it, so its presence is checked here.
    const std::string* out = options.find("out");
    if (out == nullptr) {
        return zorvek::fail("--out is required");
    }
    // The input is capped at the contract's news document limit before any parsing.
    auto bytes = read_input_file(options.positional.at(0), contract::kMaxNewsDocumentBytes);
    if (!bytes.ok()) {
        return std::move(bytes).failure();
    }
    auto items = contract::parse_launcher_news_document(bytes.value());
    if (!items.ok()) {
        return zorvek::fail("news JSON could not be parsed: " + json::format_error(items.error()));
    }
    // Each item is checked against the contract rules. The first failing item stops publishing and
    // is reported by its zero-based index, for example "news item 0: ...".
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto rules = contract::validate_news_item((*items)[i]);
        if (!rules.ok()) {
            return zorvek::fail("news item " + std::to_string(i) + ": " + contract::format_contract_error(rules.error()));
        }
    }
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    // The list is written again through the project's serializer rather than copied. The published
    // file therefore has the writer's pretty layout and a final line feed.
    contract::serialize_launcher_news_list(writer, items.value());
    text.push_back('\n');
    const auto target = std::filesystem::path(*out) / "news" / "latest.json";
    auto stored = core::create_parent_directories(target);
    // write_atomic runs only when the parent folders exist or were made. Either failure reaches
    // the single report below.
    if (stored.ok()) {
        stored = core::write_atomic(target, text);
    }
    if (!stored.ok()) {
        return zorvek::fail(stored.error().diagnostic_message + ": " + stored.error().source_message.value_or(""));
    }
    std::cout << "published " << items->size() << " news item(s): " << target.string() << '\n';
    return {};
}

}  // namespace zorvek::publisher
