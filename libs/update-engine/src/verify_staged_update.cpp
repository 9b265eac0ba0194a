// verify_staged_update: the staged files checked once more, under a signature fetched afresh, right
// before the apply touches anything.
#include <string>
#include <unordered_set>
#include <utility>

#include "zorvek/contract/document_limits.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/update/apply_update.hpp"
#include "zorvek/update/fault_points.hpp"
#include "zorvek/update/service_http_client.hpp"
#include "zorvek/update/update_http_requests.hpp"
#include "zorvek/update/update_key.hpp"
#include "zorvek/update/update_urls.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::update {

namespace {

// The parser's message becomes the source text of a `ManifestValidation` error under
// "staging.verify".
core::LauncherError staged_manifest_url_error(std::string_view parser_error) {
    return core::with_source_message(
        core::new_launcher_error(core::ErrorKind::ManifestValidation, "Staged manifest URL is invalid.",
                                 "could not reconstruct staged manifest URL", false, "staging.verify"),
        std::string(parser_error));
}

// "game/manifests/{to_version}.json" resolved against the manifest's base_url by the URL standard's rules.
core::CoreResult<url::Url> staged_manifest_url(const contract::UpdatePlan& plan) {
    // The base comes from the manifest carried in the staged plan, not from the settings.
    // `detached_signature_url` later checks the result against the client's origin.
    auto base = url::parse(plan.manifest.payload.base_url);
    if (!base.ok()) {
        return fail(staged_manifest_url_error(url::parse_error_text(base.error())));
    }
    auto resolved = url::parse("game/manifests/" + plan.to_version.as_str() + ".json", base.value());
    if (!resolved.ok()) {
        return fail(staged_manifest_url_error(url::parse_error_text(resolved.error())));
    }
    return std::move(resolved).value();
}

}  // namespace

core::CoreResult<void> verify_staged_update(const UpdateService& service, const StagedUpdate& staged) {
    const contract::UpdatePlan& plan = *staged.plan;
    // The key is read before any request, so a bad key fails without network traffic.
    auto key = configured_update_key(service);
    if (!key.ok()) {
        return std::move(key).failure();
    }
    auto client = update_http_client(service);
    if (!client.ok()) {
        return std::move(client).failure();
    }
    // The same watch guards both the signature fetch and the hashing below, so one cancellation
    // ends either.
    const CancellationWatch cancellation = apply_cancellation(service);
    client->cancellation = cancellation;
    auto manifest_url = staged_manifest_url(plan);
    if (!manifest_url.ok()) {
        return std::move(manifest_url).failure();
    }
    auto signature_url = detached_signature_url(client.value(), manifest_url.value());
    if (!signature_url.ok()) {
        return std::move(signature_url).failure();
    }
    // The signature is fetched afresh from the server each time, under the signature size cap.
    auto signature = http_get_text(client.value(), signature_url.value(), contract::kMaxSignatureDocumentBytes);
    if (!signature.ok()) {
        return std::move(signature).failure();
    }
    // The signature is checked against the manifest held in the staged plan.
    ZORVEK_TRY(core::verify_manifest_signature(plan.manifest, signature.value(), key.value()));

    // The set holds views into the plan's paths, which stay alive while `staged` lives.
    std::unordered_set<std::string_view> to_download;
    for (const auto& file : plan.files_to_download) {
        to_download.insert(file.path.as_str());
    }
    core::FileHasher hasher = cancellation.hasher();
    // Files are checked in manifest order. The expected hash and size come from the signed
    // manifest entry, and only paths planned for download are checked.
    for (const auto& entry : plan.manifest.payload.files) {
        if (to_download.contains(entry.path.as_str())) {
            // Cancellation is checked before each file is hashed.
            ZORVEK_TRY(cancellation.check());
            ZORVEK_TRY(core::verify_downloaded_file(staging_download_path(staged.staging, entry.path.as_str()),
                                                    entry.sha256, entry.size_bytes, hasher));
            // The fault point is reached once after each verified file.
            ZORVEK_FAULT_POINT("apply.verify");
        }
    }
    return {};
}

}  // namespace zorvek::update
