#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/contract/value_types.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::contract {

// One item of news/latest.json.
struct LauncherNews {
    std::string id;
    std::string title;
    std::string summary;
    std::string body;
    std::optional<std::string> image_url;
    std::optional<std::string> link_url;
    UtcTimestamp published_at_utc;
    std::optional<UtcTimestamp> expires_at_utc;
    std::int32_t priority = 0;
    std::string locale;

    friend bool operator==(const LauncherNews&, const LauncherNews&) = default;
};

// One item, as an object or as the array of its ten values.
json::Result<LauncherNews> deserialize_launcher_news(json::Source& source);

// The news document: one JSON array of items, read whole (only white space around it).
json::Result<std::vector<LauncherNews>> parse_launcher_news_document(std::string_view bytes);

// The news rules; the first failure, always InvalidManifest.
zorvek::Result<void, ContractError> validate_news_item(const LauncherNews& item);

// Writes one item as an object, every member in declared order, absent values as null.
void serialize_launcher_news(json::Writer& writer, const LauncherNews& item);
// Writes a list as an array of items.
void serialize_launcher_news_list(json::Writer& writer, const std::vector<LauncherNews>& items);

// One member of a news object: the key and the timestamp's canonical text (null when absent).
void write_published_at_utc_field(json::Writer& writer, const UtcTimestamp& value);
void write_expires_at_utc_field(json::Writer& writer, const std::optional<UtcTimestamp>& value);

}  // namespace zorvek::contract
