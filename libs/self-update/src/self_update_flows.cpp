/*
 * Runs the two launcher self-update flows and reports their steps as status events. The check flow
 * loads the updater configuration and asks the release feed. If a newer release exists, it
 * confirms that the executable may be replaced before announcing it. The install flow repeats
 * those steps through release_to_install, then downloads into a staged executable, verifies the
 * minisign signature, installs and optionally restarts. run.events must point to a live event sink
 * for both flows.
 */
#include "zorvek/selfupdate/self_update_flows.hpp"

#include "zorvek/selfupdate/executable_replacement.hpp"
#include "zorvek/selfupdate/payload_download.hpp"
#include "zorvek/selfupdate/release_feed.hpp"

namespace zorvek::selfupdate {

namespace {

// "available" and "downloading" carry the release; every other state is a plain status.
SelfUpdateStatus offer_status(const LauncherRelease& release, std::string_view state_word, std::string_view text) {
    SelfUpdateStatus status;
    status.state = std::string(state_word);
    status.current_version = release.current_version;
    status.available_version = release.version;
    status.notes = release.notes;
    // pub_date is shown in format_pub_date's text form, and update_available marks the status as
    // an offer.
    if (release.pub_date) {
        status.pub_date = format_pub_date(*release.pub_date);
    }
    status.download_url = release.download_url.href();
    status.message = std::string(text);
    status.update_available = true;
    return status;
}

std::string with_prefix(std::string_view prefix, std::string_view description) {
    return std::string(prefix) + std::string(description);
}

// The updater and the release to install, after the configuration, the feed and the check that this
// user may replace the launcher; or the error text.
zorvek::Result<std::pair<Updater, LauncherRelease>, std::string> release_to_install(const SelfUpdateRun& run) {
    auto updater = updater_from_config(run.sources);
    if (!updater.ok()) {
        return std::move(updater).failure();
    }
    auto release = check_for_release(updater.value(), run.launcher_version);
    if (!release.ok()) {
        return fail(with_prefix(kCheckFailedPrefix, release.error()));
    }
    // When there is no newer release, the failure is kNotAvailableText alone, without
    // kCheckFailedPrefix.
    if (!release.value()) {
        return fail(std::string(kNotAvailableText));
    }
    if (auto refusal = replacement_refusal(run.executable)) {
        return fail(with_prefix(kCheckFailedPrefix, *refusal));
    }
    return std::pair<Updater, LauncherRelease>(std::move(updater).value(), std::move(*release.value()));
}

}  // namespace

zorvek::Result<SelfUpdateStatus, std::string> run_launcher_update_check(const SelfUpdateRun& run) {
    // Checking is announced before the configuration is loaded, and a configuration error returns
    // without a failed status event.
    SelfUpdateEvents& events = *run.events;
    events.status(self_update_status(run.launcher_version, state::kChecking, std::nullopt, message::kChecking));
    auto updater = updater_from_config(run.sources);
    if (!updater.ok()) {
        return std::move(updater).failure();
    }
    auto release = check_for_release(updater.value(), run.launcher_version);
    std::optional<std::string> problem;
    if (!release.ok()) {
        problem = release.error();
    } else if (release.value()) {
        problem = replacement_refusal(run.executable);
    }
    if (problem) {
        events.status(self_update_status(run.launcher_version, state::kFailed, std::nullopt, message::kFailed));
        return fail(with_prefix(kCheckFailedPrefix, *problem));
    }
    const SelfUpdateStatus status =
        release.value() ? offer_status(*release.value(), state::kAvailable, message::kAvailable)
                        : self_update_status(run.launcher_version, state::kUpToDate, std::nullopt, message::kUpToDate);
    events.status(status);
    return status;
}

zorvek::Result<SelfUpdateStatus, std::string> run_launcher_update_install(const SelfUpdateRun& run) {
    SelfUpdateEvents& events = *run.events;
    auto found = release_to_install(run);
    if (!found.ok()) {
        return std::move(found).failure();
    }
    const Updater& updater = found.value().first;
    const LauncherRelease& release = found.value().second;

    // The downloading state carries the release fields, and each progress report is forwarded
    // through events.progress.
    events.status(offer_status(release, state::kDownloading, message::kDownloading));
    auto staged = StagedExecutable::create(run.executable);
    if (!staged.ok()) {
        return fail(with_prefix(kInstallFailedPrefix, staged.error()));
    }
    auto downloaded = download_payload(updater, release.download_url, run.launcher_version, staged.value(),
                                       [&events](const SelfUpdateProgress& progress) { events.progress(progress); });
    if (!downloaded.ok()) {
        return fail(with_prefix(kInstallFailedPrefix, downloaded.error()));
    }
    // Nothing is announced as being installed before its signature holds.
    auto verified = staged.value().verify(updater.public_key, release.signature);
    if (!verified.ok()) {
        return fail(with_prefix(kInstallFailedPrefix, "the signature of " + release.download_url.href() +
                                                          " does not verify: " + verified.error()));
    }
    // The installing status names the release version in available_version but is not an offer.
    events.status(self_update_status(run.launcher_version, state::kInstalling, release.version, message::kInstalling));
    auto installed = staged.value().install();
    if (!installed.ok()) {
        return fail(with_prefix(kInstallFailedPrefix, installed.error()));
    }
    const SelfUpdateStatus status =
        self_update_status(run.launcher_version, state::kInstalled, std::nullopt, message::kInstalled);
    events.status(status);
    // restart runs only after the installed status has been sent, and the status is returned once
    // restart comes back.
    if (run.restart) {
        run.restart();
    }
    return status;
}

}  // namespace zorvek::selfupdate
