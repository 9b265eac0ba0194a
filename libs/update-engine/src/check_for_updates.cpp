/*
 * Runs one update check. It fetches `game/latest.json`, validates that pointer and requires the
 * launcher to meet its minimum version. It then fetches the manifest the pointer names from the
 * same origin, checks the manifest's digest, its embedded signature, its compatibility and its
 * detached signature, and plans the update against the local database. `run_check` drives the
 * state machine around this work: CheckStarted first, then UpdateFound or NoUpdateFound. An
 * unreachable server either keeps a waiting plan or goes to the offline policy; any other failure
 * raises FatalError. Cancellation of the service's token is checked between the fetch stages and
 * again after planning.
 */
#include "zorvek/update/check_for_updates.hpp"

#include <string>
#include <utility>

#include "zorvek/contract/document_limits.hpp"
#include "zorvek/contract/latest_release_pointer.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/update/clones.hpp"
#include "zorvek/update/compare_versions.hpp"
#include "zorvek/update/manifest_compatibility.hpp"
#include "zorvek/update/manifest_signatures.hpp"
#include "zorvek/update/offline_policy.hpp"
#include "zorvek/update/operation_frame.hpp"
#include "zorvek/update/service_http_client.hpp"
#include "zorvek/update/update_http_requests.hpp"
#include "zorvek/update/update_key.hpp"
#include "zorvek/update/update_planning.hpp"
#include "zorvek/update/update_urls.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::update {

namespace {

core::LauncherError pointer_invalid(std::string_view diagnostic, std::string_view operation) {
    return core::new_launcher_error(core::ErrorKind::ManifestValidation, "Latest release metadata is invalid.",
                                    diagnostic, false, operation);
}

// The pointer is accepted only if it parses, passes the contract rules and names the Game product.
// A parse failure keeps the JSON reader's message as its source.
core::CoreResult<contract::LatestReleasePointer> read_pointer(std::string_view bytes) {
    auto pointer = json::read_document(bytes, contract::deserialize_latest_release_pointer);
    if (!pointer.ok()) {
        return fail(core::with_source_message(
            pointer_invalid("latest release pointer JSON could not be parsed", "manifest.latest"),
            json::format_error(pointer.error())));
    }
    if (auto rules = contract::validate_release_pointer(pointer.value()); !rules.ok()) {
        return fail(core::contract_error_to_launcher_error(std::move(rules).error()));
    }
    if (pointer->product != contract::Product::Game) {
        return fail(pointer_invalid("latest pointer product is not zorvek-online-game", "manifest.product"));
    }
    return std::move(pointer).value();
}

core::CoreResult<void> check_minimum_launcher_version(const contract::LatestReleasePointer& pointer,
                                                      std::string_view launcher_version) {
    // If the pointer gives no minimum version, any launcher version passes.
    if (!pointer.minimum_launcher_version) {
        return {};
    }
    // `compare_versions` is true only when the minimum is strictly newer. For example, minimum
    // 2.1.0 against launcher 2.0.5 requires a launcher update, while equal versions pass. A
    // version that cannot be parsed fails the check with ManifestValidation.
    auto above = compare_versions(pointer.minimum_launcher_version->as_str(), launcher_version);
    if (!above.ok()) {
        return std::move(above).failure();
    }
    if (above.value()) {
        return fail(core::new_launcher_error(core::ErrorKind::UpdatePlanning,
                                             "Launcher update is required before this game update can be installed.",
                                             "manifest minimum_launcher_version is newer than current launcher", false,
                                             "manifest.minimum_launcher_version"));
    }
    return {};
}

// The pointer and the manifest it names, both trusted.
struct VerifiedRelease {
    contract::LatestReleasePointer pointer;
    contract::GameManifest manifest;
};

// What every step of the check watches: the service's flag, with the check's operation code.
CancellationWatch check_cancellation(const UpdateService& service) {
    return CancellationWatch{service.cancellation(), std::string(kCheckCancelOperation)};
}

// Fetches and trusts the release; the client lives as long as this call.
core::CoreResult<VerifiedRelease> fetch_verified_release(UpdateService& service) {
    auto client = update_http_client(service);
    if (!client.ok()) {
        return std::move(client).failure();
    }
    // The watch stored on the client is the one `not_cancelled` reads between stages.
    client->cancellation = check_cancellation(service);
    const auto not_cancelled = [&client] { return client->cancellation->check(); };

    auto pointer_url = resolve_artifact_url(client.value(), "game/latest.json");
    if (!pointer_url.ok()) {
        return std::move(pointer_url).failure();
    }
    // The pointer body is capped at `kMaxPointerDocumentBytes` before it is parsed.
    auto pointer_bytes = http_get_bytes(client.value(), pointer_url.value(), contract::kMaxPointerDocumentBytes);
    if (!pointer_bytes.ok()) {
        return std::move(pointer_bytes).failure();
    }
    auto pointer = read_pointer(pointer_bytes.value());
    if (!pointer.ok()) {
        return std::move(pointer).failure();
    }
    // The launcher-version check runs before the manifest is requested, so no manifest request is
    // made when the launcher must be updated first.
    ZORVEK_TRY(check_minimum_launcher_version(pointer.value(), service.config().launcher_version));
    ZORVEK_TRY(not_cancelled());

    // The manifest URL comes from the pointer. It must parse and share the client's update origin
    // before any request is sent to it.
    auto manifest_url = url::parse(pointer->manifest_url);
    if (!manifest_url.ok()) {
        return fail(parse_manifest_url(manifest_url.error()));
    }
    ZORVEK_TRY(ensure_same_update_origin(client.value(), manifest_url.value()));
    auto manifest_bytes = http_get_manifest(client.value(), manifest_url.value());
    if (!manifest_bytes.ok()) {
        return std::move(manifest_bytes).failure();
    }
    // The bytes are trusted by their digest before any of them is parsed.
    ZORVEK_TRY(core::verify_manifest_hash(manifest_bytes.value(), pointer.value()));
    auto manifest = core::parse_game_manifest(manifest_bytes.value());
    if (!manifest.ok()) {
        return std::move(manifest).failure();
    }
    // The signature in the pointer must equal the one inside the manifest; a mismatch is a
    // SignatureValidation error rather than a manifest error.
    if (!manifest_signatures_equal(pointer->signature, manifest->signature)) {
        return fail(core::new_launcher_error(core::ErrorKind::SignatureValidation, "Manifest signature is invalid.",
                                             "latest pointer signature does not match manifest signature", false,
                                             "manifest.latest_signature"));
    }
    ZORVEK_TRY(check_manifest_compatibility(service, manifest.value()));
    ZORVEK_TRY(not_cancelled());

    // The detached signature's URL is derived from the manifest URL, and its text is capped at
    // `kMaxSignatureDocumentBytes`.
    auto signature_url = detached_signature_url(client.value(), manifest_url.value());
    if (!signature_url.ok()) {
        return std::move(signature_url).failure();
    }
    auto signature_text =
        http_get_text(client.value(), signature_url.value(), contract::kMaxSignatureDocumentBytes);
    if (!signature_text.ok()) {
        return std::move(signature_text).failure();
    }
    // The received bytes are parsed and no longer needed: the signed text is written into their memory.
    ZORVEK_TRY(verify_with_configured_key(service, manifest.value(), signature_text.value(),
                                          std::move(manifest_bytes).value()));
    ZORVEK_TRY(not_cancelled());

    // This is reached only after every check above has passed. The pointer and manifest are moved
    // out of their results.
    return VerifiedRelease{std::move(pointer).value(), std::move(manifest).value()};
}

// Everything between the CheckStarted event and the event of the outcome.
core::CoreResult<contract::UpdatePlan> fetch_verified_plan(UpdateService& service) {
    // Any failure from fetching or trust checks is returned unchanged, so its kind still decides
    // the route taken in `run_check`.
    auto release = fetch_verified_release(service);
    if (!release.ok()) {
        return std::move(release).failure();
    }
    // The pointer's digest is the lower-case SHA-256 of the manifest's bytes: the hash check proved it.
    std::string manifest_sha256 = release->pointer.manifest_sha256.as_str();
    // A fresh watch on the same token and operation code is given to planning. The check after a
    // successful plan makes a cancel during planning fail the whole check, even though a plan was
    // produced.
    const CancellationWatch cancellation = check_cancellation(service);
    auto plan = plan_update(service.runtime_paths(), service.database(), std::move(release->manifest),
                            std::move(manifest_sha256), release->pointer, cancellation);
    if (!plan.ok()) {
        return plan;
    }
    ZORVEK_TRY(cancellation.check());
    return plan;
}

// A server out of reach says nothing new about the update that waits: it stays the plan, and the engine
// goes back to `update_required` instead of offline play or `blocked`.
zorvek::Failure<core::LauncherError> keep_waiting_update(UpdateService& service, const core::LauncherError& unreachable) {
    // The caller guarantees a current plan exists, so `to_version` can be read. The unreachable
    // error is kept as the source message.
    core::LauncherError kept = core::with_source_message(
        core::new_launcher_error(core::ErrorKind::UpdateServerUnavailable,
                                 "Update server is unavailable; the pending update was kept.",
                                 "update server unreachable; pending update to " +
                                     std::string(service.current_plan()->to_version.as_str()) + " kept",
                                 true, kPendingUpdateKeptOperation),
        unreachable_server_source(unreachable));
    (void)service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::UpdateFound));
    return fail(std::move(kept));
}

// The whole check, from CheckStarted to the event of its outcome.
core::CoreResult<SharedUpdatePlan> run_check(UpdateService& service) {
    // This is sampled before CheckStarted, because that transition changes the state the test
    // depends on.
    const bool update_waiting =
        service.state_machine().state() == core::LauncherState::UpdateRequired && service.current_plan() != nullptr;
    auto started = service.state_machine().transition(core::LauncherEvent::of(core::LauncherEventKind::CheckStarted));
    if (!started.ok()) {
        return std::move(started).failure();
    }

    auto plan = fetch_verified_plan(service);
    if (!plan.ok()) {
        // Only UpdateServerUnavailable is recoverable here. Every other failure sends a copy of
        // the error with FatalError, because the original is returned to the caller.
        if (plan.error().kind == core::ErrorKind::UpdateServerUnavailable) {
            if (update_waiting) {
                return keep_waiting_update(service, plan.error());
            }
            return apply_offline_policy(service, plan.error(), check_cancellation(service));
        }
        (void)service.state_machine().transition(
            core::LauncherEvent::with_error(core::LauncherEventKind::FatalError, clone_launcher_error(plan.error())));
        return std::move(plan).failure();
    }

    // The plan's own `update_required` flag decides which outcome event is sent.
    const auto outcome = plan->update_required ? core::LauncherEventKind::UpdateFound
                                               : core::LauncherEventKind::NoUpdateFound;
    auto moved = service.state_machine().transition(core::LauncherEvent::of(outcome));
    if (!moved.ok()) {
        return std::move(moved).failure();
    }
    // The plan becomes the service's current plan only after the outcome transition has succeeded;
    // it is shared as const.
    SharedUpdatePlan shared = std::make_shared<const contract::UpdatePlan>(std::move(plan).value());
    service.set_current_plan(shared);
    return shared;
}

}  // namespace

core::CoreResult<SharedUpdatePlan> check_for_updates_flow(UpdateService& service) {
    // The check runs inside `run_engine_operation`, which receives `run_check` as a callback.
    return run_engine_operation(service, [&service] { return run_check(service); });
}

}  // namespace zorvek::update
