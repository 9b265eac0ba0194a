/*
 * Reads, checks and writes the latest-release pointer document. Reading gathers each member into
 * an optional and builds the pointer only after read_record has accepted the whole object.
 * Validation is a separate pass over the URLs and the signature. Writing emits the members in the
 * order of the reader's field table.
 */
#include "zorvek/contract/latest_release_pointer.hpp"

#include <utility>

#include "zorvek/contract/json_values.hpp"
#include "zorvek/contract/manifest_rules.hpp"
#include "zorvek/contract/text_rules.hpp"
#include "zorvek/json/read.hpp"
#include "zorvek/json/record.hpp"

namespace zorvek::contract {

json::Result<LatestReleasePointer> deserialize_latest_release_pointer(json::Source& source) {
    std::optional<Product> product;
    std::optional<UpdateChannel> channel;
    std::optional<SemanticVersion> latest_version;
    std::optional<std::string> manifest_url;
    std::optional<Sha256Hex> manifest_sha256;
    std::optional<ManifestSignature> signature;
    std::optional<UtcTimestamp> published_at_utc;
    std::optional<SemanticVersion> minimum_launcher_version;
    std::optional<std::string> notes_url;
    using json::Presence;
    // Seven members are required and two optional. The building below dereferences every required
    // slot, so it relies on read_record failing whenever one of them is absent.
    const json::Field fields[] = {
        {"product", Presence::Required, json::into(product, read_json_product)},
        {"channel", Presence::Required, json::into(channel, read_json_update_channel)},
        {"latest_version", Presence::Required, json::into(latest_version, read_json_semantic_version)},
        {"manifest_url", Presence::Required, json::into(manifest_url, json::read_string)},
        {"manifest_sha256", Presence::Required, json::into(manifest_sha256, read_json_sha256_hex)},
        {"signature", Presence::Required, json::into(signature, deserialize_manifest_signature)},
        {"published_at_utc", Presence::Required, json::into(published_at_utc, read_json_utc_timestamp)},
        {"minimum_launcher_version", Presence::Optional,
         json::into(minimum_launcher_version, read_json_semantic_version)},
        {"notes_url", Presence::Optional, json::into(notes_url, json::read_string)},
    };
    ZORVEK_TRY(json::read_record(source, "LatestReleasePointer", fields));
    // The two optional members are moved as optionals, so one that was absent or null stays empty
    // in the pointer.
    return LatestReleasePointer{
        *product,
        *channel,
        std::move(*latest_version),
        std::move(*manifest_url),
        std::move(*manifest_sha256),
        std::move(*signature),
        std::move(*published_at_utc),
        std::move(minimum_launcher_version),
        std::move(notes_url),
    };
}

// The URLs are only judged here, since the reader keeps them as plain strings. manifest_url is
// always checked and notes_url only when present, each with its field name as the message prefix,
// and the signature is checked last. The first failure is returned and stops the rest.
zorvek::Result<void, ContractError> validate_release_pointer(const LatestReleasePointer& pointer) {
    ZORVEK_TRY(validate_http_url(pointer.manifest_url, "manifest_url"));
    if (pointer.notes_url) {
        ZORVEK_TRY(validate_http_url(*pointer.notes_url, "notes_url"));
    }
    return validate_manifest_signature(pointer.signature);
}

// All nine members are always written, in the reader's field order. minimum_launcher_version and
// notes_url are written as null when absent, so a written pointer reads back with both optionals
// empty.
void serialize_latest_release_pointer(json::Writer& writer, const LatestReleasePointer& pointer) {
    writer.begin_object();
    writer.key("product");
    writer.string(to_text(pointer.product));
    writer.key("channel");
    writer.string(to_text(pointer.channel));
    writer.key("latest_version");
    writer.string(pointer.latest_version.as_str());
    writer.key("manifest_url");
    writer.string(pointer.manifest_url);
    writer.key("manifest_sha256");
    writer.string(pointer.manifest_sha256.as_str());
    writer.key("signature");
    serialize_manifest_signature(writer, pointer.signature);
    writer.key("published_at_utc");
    writer.string(pointer.published_at_utc.as_str());
    // string_or_null serves only notes_url, the optional plain string; the optional version is
    // written through its as_str text or as null by hand.
    writer.key("minimum_launcher_version");
    if (pointer.minimum_launcher_version) {
        writer.string(pointer.minimum_launcher_version->as_str());
    } else {
        writer.null();
    }
    writer.key("notes_url");
    writer.string_or_null(pointer.notes_url);
    writer.end_object();
}

}  // namespace zorvek::contract
