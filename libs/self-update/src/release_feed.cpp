/*
 * Fetches and reads the launcher's release feed, a JSON object naming the newest version and where
 * its signed executable lives. check_for_release asks each configured endpoint in turn and hands
 * the first usable body to parse_release_feed. That function validates the version and returns no
 * release unless it is newer than the running one. It then picks the download address and the
 * base64 minisign signature, either from the matching platforms entry or from the top-level
 * object. platform_keys builds the keys tried for this machine, most specific first.
 */
#include "zorvek/selfupdate/release_feed.hpp"

#include "zorvek/contract/value_types.hpp"
#include "zorvek/core/base64.hpp"
#include "zorvek/http/client.hpp"
#include "zorvek/json/reader.hpp"
#include "transfer.hpp"

namespace zorvek::selfupdate {

namespace {

// The launcher ships as one self-contained executable that an update replaces whole, which is the
// bundle kind "appimage" among the kinds a release feed may name.
constexpr std::string_view kBundleKind = "appimage";

#if defined(__x86_64__)
// Chosen at compile time, so each build looks only for its own architecture's entries.
constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "aarch64";
#else
#error "the launcher's update target names x86_64 and aarch64 only"
#endif

// A linear search; when keys are duplicated, the first occurrence wins.
const json::Value* member(const json::Value& object, std::string_view key) {
    for (const json::Member& entry : object.members) {
        if (entry.key == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

// A member that must be a string when present; null counts as absent.
zorvek::Result<std::optional<std::string>, std::string> optional_text(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    if (value == nullptr || value->kind == json::Kind::Null) {
        return std::optional<std::string>();
    }
    if (value->kind != json::Kind::String) {
        return fail("release feed field " + std::string(key) + " is not a string");
    }
    return std::optional<std::string>(value->text);
}

// Missing and null both fail, and where names the document or the platform entry in the message.
zorvek::Result<std::string, std::string> required_text(const json::Value& object, std::string_view key,
                                                        std::string_view where) {
    auto text = optional_text(object, key);
    if (!text.ok()) {
        return std::move(text).failure();
    }
    if (!text.value()) {
        return fail("release feed " + std::string(where) + " has no " + std::string(key));
    }
    return std::move(*text.value());
}

// Only https is accepted, except plain http to a loopback host when allow_loopback_http is set.
zorvek::Result<url::Url, std::string> download_url_of(const std::string& text, bool allow_loopback_http) {
    auto parsed = url::parse(text);
    if (!parsed.ok()) {
        return fail("release download address " + text + " is not a URL: " +
                    std::string(url::parse_error_text(parsed.error())));
    }
    const url::Url& address = parsed.value();
    if (address.scheme() == "https") {
        return std::move(parsed).value();
    }
    if (address.scheme() == "http" && allow_loopback_http && is_loopback_endpoint_host(address)) {
        return std::move(parsed).value();
    }
    return fail("release download address " + address.href() + " must use https");
}

// The feed's signature field is the whole minisign signature file encoded once more as base64, so
// it is decoded before the four-line parse.
zorvek::Result<MinisignSignature, std::string> signature_of(const std::string& text) {
    auto file_text = core::decode_base64_strict(text);
    if (!file_text.ok()) {
        return fail("release signature is not base64: " + file_text.error());
    }
    auto signature = parse_minisign_signature(file_text.value());
    if (!signature.ok()) {
        return fail("release signature is not a minisign signature: " + signature.error());
    }
    return std::move(signature).value();
}

// Drops semantic-version build metadata: "1.4.0+abc" becomes "1.4.0", and text without '+' is kept
// whole.
std::string_view without_build(std::string_view version) { return version.substr(0, version.find('+')); }

}  // namespace

// On x86_64 this yields "linux-x86_64-appimage" and then "linux-x86_64".
std::vector<std::string> platform_keys() {
    const std::string target = "linux-" + std::string(kArchitecture);
    return {target + "-" + std::string(kBundleKind), target};
}

// Build metadata is ignored, so "1.4.0+b2" is not newer than "1.4.0". A version that cannot be
// compared counts as not newer.
bool is_newer_release(std::string_view release_version, std::string_view current_version) {
    auto order = contract::compare_semantic_versions(without_build(release_version), without_build(current_version));
    return order.ok() && order.value() == std::strong_ordering::greater;
}

zorvek::Result<std::optional<LauncherRelease>, std::string> parse_release_feed(std::string_view body,
                                                                                const std::vector<std::string>& keys,
                                                                                bool allow_loopback_http,
                                                                                std::string_view current_version) {
    auto document = json::parse_document(body);
    if (!document.ok()) {
        return fail("release feed is not JSON: " + json::format_error(document.error()));
    }
    const json::Value& feed = document.value();
    if (feed.kind != json::Kind::Object) {
        return fail(std::string("release feed is not a JSON object"));
    }

    LauncherRelease release;
    release.current_version = std::string(current_version);
    // version takes precedence; name is read only when version is absent or null.
    auto version = optional_text(feed, "version");
    if (!version.ok()) {
        return std::move(version).failure();
    }
    if (!version.value()) {
        version = optional_text(feed, "name");
        if (!version.ok()) {
            return std::move(version).failure();
        }
    }
    if (!version.value()) {
        return fail(std::string("release feed has no version"));
    }
    std::string_view version_text = *version.value();
    // A single leading 'v' is dropped: "v2.0.1" is stored as "2.0.1".
    if (version_text.starts_with('v')) {
        version_text.remove_prefix(1);
    }
    if (!contract::SemanticVersion::from_str(version_text).ok()) {
        return fail("release feed version " + *version.value() + " is not a semantic version");
    }
    release.version = std::string(version_text);
    // An older or equal release ends parsing here with no release, so the notes, dates, addresses
    // and signatures in such a feed are never checked.
    if (!is_newer_release(release.version, current_version)) {
        return std::optional<LauncherRelease>();
    }

    auto notes = optional_text(feed, "notes");
    if (!notes.ok()) {
        return std::move(notes).failure();
    }
    release.notes = std::move(notes).value();
    auto pub_date = optional_text(feed, "pub_date");
    if (!pub_date.ok()) {
        return std::move(pub_date).failure();
    }
    if (pub_date.value()) {
        release.pub_date = parse_pub_date(*pub_date.value());
        if (!release.pub_date) {
            return fail("release feed pub_date " + *pub_date.value() + " is not an RFC 3339 date and time");
        }
    }

    // Without a platforms member, the top-level object itself supplies url and signature.
    const json::Value* entry = &feed;
    std::string where = "document";
    if (const json::Value* platforms = member(feed, "platforms");
        platforms != nullptr && platforms->kind != json::Kind::Null) {
        if (platforms->kind != json::Kind::Object) {
            return fail(std::string("release feed platforms is not an object"));
        }
        entry = nullptr;
        // Keys are tried in the order given, so the first key found wins even when later keys also
        // exist.
        for (const std::string& key : keys) {
            if (const json::Value* found = member(*platforms, key); found != nullptr) {
                entry = found;
                where = "platform " + key;
                break;
            }
        }
        if (entry == nullptr) {
            std::string names;
            for (const std::string& key : keys) {
                names += (names.empty() ? "" : " or ") + key;
            }
            return fail("release feed has no platform entry for " + names);
        }
        if (entry->kind != json::Kind::Object) {
            return fail("release feed " + where + " is not an object");
        }
    }
    // Both fields are read before either is validated, so a missing signature is reported ahead of
    // a bad URL.
    auto address = required_text(*entry, "url", where);
    if (!address.ok()) {
        return std::move(address).failure();
    }
    auto signature_text = required_text(*entry, "signature", where);
    if (!signature_text.ok()) {
        return std::move(signature_text).failure();
    }
    auto download_url = download_url_of(address.value(), allow_loopback_http);
    if (!download_url.ok()) {
        return std::move(download_url).failure();
    }
    release.download_url = std::move(download_url).value();
    auto signature = signature_of(signature_text.value());
    if (!signature.ok()) {
        return std::move(signature).failure();
    }
    release.signature = std::move(signature).value();
    return std::optional<LauncherRelease>(std::move(release));
}

zorvek::Result<std::optional<LauncherRelease>, std::string> check_for_release(const Updater& updater,
                                                                               std::string_view current_version) {
    auto client = http::Client::create(client_options(updater.limits));
    if (!client.ok()) {
        return fail("the HTTP client could not be created: " + client.error());
    }
    const std::vector<std::string> keys = platform_keys();
    // Holds the latest failure. It is returned only when no endpoint gives an answer, and with no
    // endpoints this text is the result.
    std::string problem = "no update endpoint is configured";
    for (const url::Url& endpoint : updater.endpoints) {
        http::Request request = http::Request::get(endpoint.href());
        request.headers.push_back({"Accept", "application/json"});
        request.headers.push_back({"User-Agent", user_agent(current_version)});
        request.max_body_bytes = updater.limits.max_feed_bytes;
        request.total_timeout = updater.limits.feed_timeout;
        auto response = client.value().send(request);
        if (!response.ok()) {
            problem = "release feed " + endpoint.href() + " could not be fetched: " + transfer_failure_text(response.error());
            continue;
        }
        const int status = response.value().status;
        // 204 means the feed has nothing to offer; it ends the search without asking later
        // endpoints.
        if (status == 204) {
            return std::optional<LauncherRelease>();
        }
        if (status < 200 || status > 299) {
            problem = "release feed " + endpoint.href() + " answered HTTP " + std::to_string(status);
            continue;
        }
        // A feed that does not parse is treated like an unreachable one, and the next endpoint is
        // tried.
        auto release = parse_release_feed(response.value().body, keys, updater.allow_loopback_http, current_version);
        if (!release.ok()) {
            problem = release.error();
            continue;
        }
        // The first feed that parses decides the result, including one that yields no newer
        // release.
        return std::move(release).value();
    }
    return fail(problem);
}

}  // namespace zorvek::selfupdate
