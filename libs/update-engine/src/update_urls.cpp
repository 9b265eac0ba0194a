/*
 * Builds the URLs of update artifacts under the client's origin. Each result passes
 * `ensure_same_update_origin` before it is returned. `resolve_artifact_url` resolves a relative
 * reference against the origin, and `release_manifest_url` uses it for a version's manifest path.
 * `detached_signature_url` derives the signature URL from a manifest URL by swapping its ".json"
 * suffix for ".sig".
 */
#include "zorvek/update/update_urls.hpp"

#include <string>

namespace zorvek::update {

namespace {

core::LauncherError url_error(std::string_view diagnostic) {
    return core::new_launcher_error(core::ErrorKind::ManifestValidation, "Update URL is invalid.", diagnostic, false,
                                    "http.url");
}

}  // namespace

core::CoreResult<url::Url> resolve_artifact_url(const UpdateHttpClient& client, std::string_view relative_url) {
    // Also refuses a scheme-relative "//host/..." reference.
    if (!relative_url.empty() && relative_url.front() == '/') {
        return fail(url_error("relative artifact URL must not start with /"));
    }
    auto resolved = url::parse(relative_url, client.origin);
    if (!resolved.ok()) {
        return fail(core::with_source_message(url_error("relative artifact URL could not be resolved"),
                                              std::string(url::parse_error_text(resolved.error()))));
    }
    // A reference such as "../" or a full URL can still land outside the origin, so the result is
    // checked here.
    ZORVEK_TRY(ensure_same_update_origin(client, resolved.value()));
    return std::move(resolved).value();
}

core::CoreResult<url::Url> release_manifest_url(const UpdateHttpClient& client, std::string_view version) {
    // For example, version "2.0.0" gives "game/manifests/2.0.0.json" under the origin.
    return resolve_artifact_url(client, "game/manifests/" + std::string(version) + ".json");
}

core::CoreResult<url::Url> detached_signature_url(const UpdateHttpClient& client, const url::Url& manifest_url) {
    ZORVEK_TRY(ensure_same_update_origin(client, manifest_url));
    std::string text = manifest_url.href();
    constexpr std::string_view kJson = ".json";
    // The whole href must end in ".json", so a query or fragment, as in "….json?x", fails here.
    if (text.size() < kJson.size() || !text.ends_with(kJson)) {
        return fail(core::new_launcher_error(core::ErrorKind::ManifestValidation, "Manifest URL is invalid.",
                                             "manifest URL must end with .json to resolve detached signature", false,
                                             "manifest.signature_url"));
    }
    // For example, `…/2.0.0.json` becomes `…/2.0.0.sig`.
    text.resize(text.size() - kJson.size());
    text += ".sig";
    // The signature URL is parsed as absolute, with no base.
    auto signature = url::parse(text);
    if (!signature.ok()) {
        return fail(core::with_source_message(url_error("URL could not be parsed"),
                                              std::string(url::parse_error_text(signature.error()))));
    }
    ZORVEK_TRY(ensure_same_update_origin(client, signature.value()));
    return std::move(signature).value();
}

}  // namespace zorvek::update
