// The service's game launch: its refusals, what it loads from the database, and the bookkeeping around
// the launch itself.
#include "zorvek/service/launcher_service.hpp"

namespace zorvek::service {

namespace {

// One error kind for every refusal and failure this launch builds itself.
constexpr core::ErrorKind kLaunch = core::ErrorKind::GameLaunchReservedForFuture;

// Clears the launch flag on every way out of the launch.
class LaunchInProgress {
public:
    // Sets the service's flag on construction; the destructor clears it, even when
    // launch_game_process throws.
    explicit LaunchInProgress(LauncherService& service) : service_(service) { service_.set_launch_in_progress(true); }
    LaunchInProgress(const LaunchInProgress&) = delete;
    LaunchInProgress& operator=(const LaunchInProgress&) = delete;
    ~LaunchInProgress() { service_.set_launch_in_progress(false); }

private:
    LauncherService& service_;
};

}  // namespace

core::CoreResult<launch::LaunchResultDto> LauncherService::launch_game(launch::LaunchOptions options,
                                                                       const launch::LaunchClock& clock) {
    log_info("launch_game", "game launch requested");
    // Refuses a second launch_game while one is still inside launch_game_process; true marks the
    // refusal retryable.
    if (launch_in_progress_) {
        return fail(core::new_launcher_error(kLaunch, "Game launch is already in progress.",
                                             "duplicate launch request rejected", true, "game.launch"));
    }
    const core::LauncherState state = update_service_.state_machine().state();
    // Only Ready and OfflineReady may launch; for example, UpdateRequired is refused with its
    // debug name in the diagnostic detail.
    if (state != core::LauncherState::Ready && state != core::LauncherState::OfflineReady) {
        return fail(core::new_launcher_error_with_detail(
            kLaunch, "The game is not ready to launch.",
            "current state is " + std::string(core::launcher_state_debug_name(state)), true, "game.launch.state"));
    }

    auto settings = track_settings_result(core::load_settings(update_service_.settings_store()));
    if (!settings.ok()) {
        return std::move(settings).failure();
    }
    const core::LauncherDatabase database = update_service_.database();
    auto release = database.get_installed_release();
    if (!release.ok()) {
        return fail_recorded(std::move(release).error());
    }
    last_error_.reset();
    // The read itself succeeded but returned no row: no release is installed, so there is nothing
    // to start.
    if (!release.value()) {
        return fail(core::new_launcher_error(kLaunch, "The installed game release could not be found.",
                                             "installed_release row is missing", true, "game.launch.release"));
    }
    auto files = database.list_installed_files();
    if (!files.ok()) {
        return fail_recorded(std::move(files).error());
    }
    // Cleared after each successful read, as the service's other commands do, so an error from an
    // earlier command does not outlive a read that worked.
    last_error_.reset();

    // The lambda is invoked at once so the guard's scope ends when launch_game_process returns;
    // the flag is already clear when the result is recorded below.
    auto launched = [&] {
        const LaunchInProgress in_progress(*this);
        // tracked_game_ is dereferenced unchecked, so it must be set; close_launcher_on_play comes
        // from the settings loaded above.
        return launch::launch_game_process(*tracked_game_, update_service_.runtime_paths(), *release.value(),
                                           files.value(), settings->close_launcher_on_play, std::move(options), clock);
    }();
    if (!launched.ok()) {
        return fail_recorded(std::move(launched).error());
    }
    last_error_.reset();
    return launched;
}

}  // namespace zorvek::service
