// libFuzzer target for the news document: read as a list, each item judged by the news rules, and the list
// written compact into text that reads back equal.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "zorvek/contract/launcher_news.hpp"

using namespace zorvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto items = contract::parse_launcher_news_document(fuzz::as_text(data, size));
    if (!items.ok()) {
        fuzz::check_error(items.error(), size);
        return 0;
    }
    for (const auto& item : items.value()) {
        (void)contract::validate_news_item(item);
    }
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    contract::serialize_launcher_news_list(writer, items.value());
    const auto again = contract::parse_launcher_news_document(text);
    fuzz::require(again.ok());
    fuzz::require(again.value() == items.value());
    return 0;
}
