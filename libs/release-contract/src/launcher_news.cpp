/*
 * Reads, checks and writes launcher news items as JSON. deserialize_launcher_news fills one
 * optional per field through a table handed to json::read_record, then builds a LauncherNews from
 * them. parse_launcher_news_document applies it to every element of a top-level array.
 * validate_news_item is a separate step run on an item already read: it returns the first broken
 * rule it meets and parses both timestamps again to order them. serialize_launcher_news writes the
 * same ten keys back, with absent optional values as null, and serialize_launcher_news_list wraps
 * the items in an array.
 */
#include "zorvek/contract/launcher_news.hpp"

#include <tuple>
#include <utility>

#include "zorvek/common/text.hpp"
#include "zorvek/contract/json_values.hpp"
#include "zorvek/contract/text_rules.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"
#include "record_lists.hpp"

namespace zorvek::contract {

namespace {

// Every rejection in this file uses the InvalidManifest code, whatever field failed.
zorvek::Failure<ContractError> refuse(std::string message) {
    return zorvek::fail(ContractError{ContractErrorCode::InvalidManifest, std::move(message)});
}

// True for an empty text and for one made only of Unicode white space, so "  " counts as blank.
bool blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Flags the C0 control bytes and DEL; bytes from 0x80 up, as in UTF-8 sequences, pass.
bool has_control_byte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace

json::Result<LauncherNews> deserialize_launcher_news(json::Source& source) {
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::optional<std::string> body;
    std::optional<std::string> image_url;
    std::optional<std::string> link_url;
    std::optional<UtcTimestamp> published_at_utc;
    std::optional<UtcTimestamp> expires_at_utc;
    std::optional<std::int32_t> priority;
    std::optional<std::string> locale;
    using json::Presence;
    // Each entry names a key, whether it must appear, and the reader whose result lands in the
    // matching optional; only image_url, link_url and expires_at_utc may be missing.
    const json::Field fields[] = {
        {"id", Presence::Required, json::into(id, json::read_string)},
        {"title", Presence::Required, json::into(title, json::read_string)},
        {"summary", Presence::Required, json::into(summary, json::read_string)},
        {"body", Presence::Required, json::into(body, json::read_string)},
        {"image_url", Presence::Optional, json::into(image_url, json::read_string)},
        {"link_url", Presence::Optional, json::into(link_url, json::read_string)},
        {"published_at_utc", Presence::Required, json::into(published_at_utc, read_json_utc_timestamp)},
        {"expires_at_utc", Presence::Optional, json::into(expires_at_utc, read_json_utc_timestamp)},
        {"priority", Presence::Required, json::into(priority, read_json_i32)},
        {"locale", Presence::Required, json::into(locale, json::read_string)},
    };
    ZORVEK_TRY(json::read_record(source, "LauncherNews", fields));
    // The required optionals are dereferenced without a check, so this relies on read_record
    // failing whenever a Required key was not filled; the optional ones are moved over as they
    // are.
    return LauncherNews{
        std::move(*id),        std::move(*title),    std::move(*summary),          std::move(*body),
        std::move(image_url),  std::move(link_url),  std::move(*published_at_utc), std::move(expires_at_utc),
        *priority,             std::move(*locale),
    };
}

json::Result<std::vector<LauncherNews>> parse_launcher_news_document(std::string_view bytes) {
    return json::read_document(bytes, read_list(deserialize_launcher_news));
}

zorvek::Result<void, ContractError> validate_news_item(const LauncherNews& item) {
    // An id must equal its own trimmed form, so " a" or "a " is refused, while the other text
    // fields only need some content that is not white space.
    if (item.id.empty() || trim_unicode_white_space(item.id).size() != item.id.size()) {
        return refuse("id must not be empty or padded");
    }
    if (has_control_byte(item.id)) {
        return refuse("id must not contain control characters");
    }
    if (blank(item.title)) {
        return refuse("title must not be empty");
    }
    if (blank(item.summary)) {
        return refuse("summary must not be empty");
    }
    if (blank(item.body)) {
        return refuse("body must not be empty");
    }
    if (blank(item.locale)) {
        return refuse("locale must not be empty");
    }
    // URLs are checked only when present; validate_http_url reports an error under the field name
    // passed to it.
    if (item.image_url) {
        ZORVEK_TRY(validate_http_url(*item.image_url, "image_url"));
    }
    if (item.link_url) {
        ZORVEK_TRY(validate_http_url(*item.link_url, "link_url"));
    }
    if (item.expires_at_utc) {
        // Both timestamps are parsed again from their text so they can be compared field by field;
        // a parse failure is returned unchanged.
        auto published = parse_utc_timestamp(item.published_at_utc.as_str());
        if (!published.ok()) {
            return std::move(published).failure();
        }
        auto expires = parse_utc_timestamp(item.expires_at_utc->as_str());
        if (!expires.ok()) {
            return std::move(expires).failure();
        }
        const auto& a = published.value();
        const auto& b = expires.value();
        // Tuples compare lexicographically, year first and nanosecond last, so the later instant
        // gives the larger key.
        const auto key = [](const UtcDateTime& t) {
            return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond);
        };
        // Equal times fail too: expiry must be strictly later than publication.
        if (!(key(b) > key(a))) {
            return refuse("expires_at_utc must be after published_at_utc");
        }
    }
    return {};
}

void write_published_at_utc_field(json::Writer& writer, const UtcTimestamp& value) {
    writer.key("published_at_utc");
    writer.string(value.as_str());
}

void write_expires_at_utc_field(json::Writer& writer, const std::optional<UtcTimestamp>& value) {
    writer.key("expires_at_utc");
    if (value) {
        writer.string(value->as_str());
    } else {
        writer.null();
    }
}

void serialize_launcher_news(json::Writer& writer, const LauncherNews& item) {
    writer.begin_object();
    writer.key("id");
    writer.string(item.id);
    writer.key("title");
    writer.string(item.title);
    writer.key("summary");
    writer.string(item.summary);
    writer.key("body");
    writer.string(item.body);
    writer.key("image_url");
    // Absent URLs are written as null rather than left out, so every object carries all ten keys.
    writer.string_or_null(item.image_url);
    writer.key("link_url");
    writer.string_or_null(item.link_url);
    write_published_at_utc_field(writer, item.published_at_utc);
    write_expires_at_utc_field(writer, item.expires_at_utc);
    writer.key("priority");
    // The 32-bit priority is widened to the writer's 64-bit integer.
    writer.i64(item.priority);
    writer.key("locale");
    writer.string(item.locale);
    writer.end_object();
}

void serialize_launcher_news_list(json::Writer& writer, const std::vector<LauncherNews>& items) {
    writer.begin_array();
    for (const auto& item : items) {
        serialize_launcher_news(writer, item);
    }
    writer.end_array();
}

}  // namespace zorvek::contract
