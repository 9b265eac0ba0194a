#pragma once

// The two flows of the launcher's own update, as its two commands run them.
//
// Check: "checking", then the updater's configuration (its error text is the answer, with no further
// event), then the feed: "up_to_date", "available", or "failed" with "SELF_UPDATE_CHECK_FAILED: ...".
// An offer this user could never install (a launcher that the system's package manager owns) is a
// failed check, not an offer that would hold play back for good.
//
// Install (the caller holds the busy flag of the long operations): the configuration and the feed
// again, with no event ("SELF_UPDATE_NOT_AVAILABLE: Launcher atualizado." when nothing is newer);
// "downloading" and progress while the new executable is written beside the running one; the
// signature is verified; then "installing" while it replaces the running file, "installed", and the
// restart. Every failure after the check answers "SELF_UPDATE_INSTALL_FAILED: ..." and leaves the
// running file as it was.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"
#include "zorvek/selfupdate/self_update_status.hpp"
#include "zorvek/selfupdate/updater_config.hpp"

namespace zorvek::selfupdate {

inline constexpr std::string_view kCheckFailedPrefix = "SELF_UPDATE_CHECK_FAILED: ";
inline constexpr std::string_view kInstallFailedPrefix = "SELF_UPDATE_INSTALL_FAILED: ";
inline constexpr std::string_view kNotAvailableText = "SELF_UPDATE_NOT_AVAILABLE: Launcher atualizado.";

// Where a flow's events go.
class SelfUpdateEvents {
public:
    virtual void status(const SelfUpdateStatus& status) = 0;
    virtual void progress(const SelfUpdateProgress& progress) = 0;

protected:
    ~SelfUpdateEvents() = default;
};

struct SelfUpdateRun {
    // The running launcher's version.
    std::string launcher_version;
    // What the updater is built from (read anew for every call).
    UpdaterSources sources;
    // The file the update replaces: the running executable.
    std::filesystem::path executable;
    SelfUpdateEvents* events = nullptr;
    // Asked, after "installed" was sent, to start the new executable in place of this process.
    std::function<void()> restart;
};

// The status the command answers with, or its error text.
zorvek::Result<SelfUpdateStatus, std::string> run_launcher_update_check(const SelfUpdateRun& run);
zorvek::Result<SelfUpdateStatus, std::string> run_launcher_update_install(const SelfUpdateRun& run);

}  // namespace zorvek::selfupdate
