#include "zorvek/update/manifest_compatibility.hpp"

#include <utility>

#include "zorvek/common/ordered_parallel.hpp"
#include "zorvek/update/service_http_client.hpp"
#include "zorvek/update/update_urls.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::update {

namespace {

// Resolving one URL takes about a microsecond: fewer than this many per thread do not pay for starting it.
constexpr std::size_t kUrlsPerWorker = 4096;

core::LauncherError incompatible(std::string_view user_message, std::string_view diagnostic,
                                 std::string_view operation) {
    return core::new_launcher_error(core::ErrorKind::ManifestValidation, user_message, diagnostic, false, operation);
}

}  // namespace

core::LauncherError parse_manifest_url(url::ParseError error) {
    return core::with_source_message(
        core::new_launcher_error(core::ErrorKind::ManifestValidation, "Manifest URL is invalid.",
                                 "latest release manifest_url could not be parsed", false, "manifest.url"),
        std::string(url::parse_error_text(error)));
}

core::LauncherError parse_manifest_base_url(url::ParseError error) {
    return core::with_source_message(
        core::new_launcher_error(core::ErrorKind::ManifestValidation, "Manifest base URL is invalid.",
                                 "manifest base_url could not be parsed", false, "manifest.base_url"),
        std::string(url::parse_error_text(error)));
}

core::CoreResult<void> check_manifest_compatibility(const UpdateService& service,
                                                    const contract::GameManifest& manifest) {
    const auto& payload = manifest.payload;
    if (payload.platform != service.config().platform) {
        return fail(incompatible("Game update is not compatible with this platform.",
                                 "manifest platform does not match launcher platform", "manifest.platform"));
    }
    if (payload.architecture != service.config().architecture) {
        return fail(incompatible("Game update is not compatible with this architecture.",
                                 "manifest architecture does not match launcher architecture",
                                 "manifest.architecture"));
    }
    auto settings = core::load_settings(service.settings_store());
    if (!settings.ok()) {
        return std::move(settings).failure();
    }
    if (payload.channel != settings->update_channel) {
        return fail(incompatible("Game update channel is not compatible with launcher settings.",
                                 "manifest channel does not match configured update channel", "manifest.channel"));
    }

    auto client = update_http_client(service);
    if (!client.ok()) {
        return std::move(client).failure();
    }
    auto base_url = url::parse(payload.base_url);
    if (!base_url.ok()) {
        return fail(parse_manifest_base_url(base_url.error()));
    }
    ZORVEK_TRY(ensure_same_update_origin(client.value(), base_url.value()));
    // Resolving a file's URL puts the result through the origin check. The files are independent, so
    // they are judged on several threads; the error is that of the first refused file in list order, as a
    // file-by-file run reports it, made again for that file alone (the resolution depends on nothing else).
    const auto& files = payload.files;
    const std::size_t stop =
        run_indexed_until_stop(files.size(), parallel_worker_count(files.size() / kUrlsPerWorker), [&](std::size_t i) {
            return !resolve_artifact_url(client.value(), files[i].relative_url).ok();
        });
    if (stop < files.size()) {
        auto refused = resolve_artifact_url(client.value(), files[stop].relative_url);
        if (!refused.ok()) {
            return std::move(refused).failure();
        }
    }
    return {};
}

}  // namespace zorvek::update
