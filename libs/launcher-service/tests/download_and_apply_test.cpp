// The download-and-apply road over a launcher service against a release published by zorvek-publish and
// served by nginx: when it checks, what it downloads and installs, and how it keeps `last_error` and
// `last_progress`.
#include "zorvek/service/download_and_apply.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "release_repository.hpp"
#include "service_test_support.hpp"
#include "zorvek/update/apply_backup_record.hpp"
#include "zorvek/update/staging_area.hpp"

namespace zorvek::service {
namespace {

using core::LauncherState;
using test::game_folder;
using test::launcher_for;
using test::ReleaseRepository;

// Operation name carried by every log line that download_and_apply_update writes itself; messages
// keeps these lines plus every error line, so a refusal logged under another operation, such as
// state_machine.transition, still appears in the expected lists.
constexpr const char* kOperation = "download_and_apply_update";

// Reads the runtime log under root and returns, in log order, one "severity operation message"
// string per kept line; info lines of other operations are dropped, so the expected lists below
// stay short and their order is checked.
std::vector<std::string> messages(const std::filesystem::path& root) {
    std::vector<std::string> got;
    for (const auto& line : test::log_lines(root)) {
        if (line.operation == kOperation || line.severity == "error") {
            got.push_back(line.severity + " " + line.operation + " " + line.message);
        }
    }
    return got;
}

// The repository and its published 1.0.0 are built once and shared by every test of the suite,
// while runtime_ is a new folder per test, so installs, staging, history and logs never carry over
// from one test to the next.
class DownloadAndApply : public ::testing::Test {
protected:
    // Publishing once here means every test sees the same three-file 1.0.0 release; the cancel
    // test, which needs 1.0.1 as well, builds a repository of its own instead.
    static void SetUpTestSuite() {
        folder_ = new zorvek::testing::TempFolder();
        repository_ = new ReleaseRepository(folder_->path() / "repository");
        repository_->publish("1.0.0", test::game_files("1.0.0"));
    }
    // Deleted in the reverse order of creation: the repository lives inside folder_, so it goes
    // first.
    static void TearDownTestSuite() {
        delete repository_;
        delete folder_;
    }

    static zorvek::testing::TempFolder* folder_;
    static ReleaseRepository* repository_;
    zorvek::testing::TempFolder runtime_;
};

// Static members start null and are set only by SetUpTestSuite.
zorvek::testing::TempFolder* DownloadAndApply::folder_ = nullptr;
ReleaseRepository* DownloadAndApply::repository_ = nullptr;

// A missing staging folder and one with no entries both count as nothing staged.
bool staging_is_empty(const core::RuntimePaths& paths) {
    return !std::filesystem::exists(paths.staging_dir) || std::filesystem::is_empty(paths.staging_dir);
}

// One "operation status" string per row of the update history, in the order get_update_history
// returns them; a failed read is a non-fatal failure and yields an empty list, so the caller's
// comparison also fails.
std::vector<std::string> history_rows(LauncherService& service) {
    const auto history = service.get_update_history();
    EXPECT_TRUE(history.ok());
    std::vector<std::string> rows;
    if (history.ok()) {
        for (const auto& row : history.value()) {
            rows.push_back(row.operation + " " + row.status);
        }
    }
    return rows;
}

TEST_F(DownloadAndApply, WithoutAPlanItChecksDownloadsAppliesAndClearsTheProgress) {
    const auto root = runtime_ / "runtime";
    LauncherService service = launcher_for(*repository_, root);
    const core::RuntimePaths& paths = service.update_service().runtime_paths();
    // Drops every request logged so far, so the ten counted below come from this call alone.
    repository_->take_requests();
    const core::LauncherErrorDto earlier{"UPDATE_SERVER_UNAVAILABLE", "m", "d", "o", true};
    // A stored earlier error, so the success below shows that a finished run clears it.
    service.last_error() = earlier;

    std::vector<core::UpdateProgress> reports;
    const auto status =
        download_and_apply_update(service, [&](core::UpdateProgress progress) { reports.push_back(std::move(progress)); });
    ASSERT_TRUE(status.ok()) << core::launcher_error_debug_text(status.error());

    EXPECT_EQ(status->state, LauncherState::Ready);
    EXPECT_EQ(status->installed_version, "1.0.0");
    EXPECT_EQ(status->last_error, std::nullopt);
    ASSERT_FALSE(reports.empty());
    // The last report counts all three files of 1.0.0.
    EXPECT_EQ(reports.back().files_completed, 3u);
    EXPECT_EQ(status->progress, std::nullopt);
    // The progress is cleared both in the returned status and on the service once the apply
    // finishes.
    EXPECT_EQ(service.last_progress(), std::nullopt);
    EXPECT_EQ(game_folder(paths), test::game_files("1.0.0"));
    EXPECT_TRUE(staging_is_empty(paths));
    EXPECT_EQ(history_rows(service), (std::vector<std::string>{"download downloaded", "apply applied"}));
    // The check's three documents, HEAD and GET of each file, then the signature fetched again before the apply.
    const auto requests = repository_->take_requests(10);
    // Ten requests: 3 check documents, 3 files times 2 (HEAD and GET) = 6, and 1 signature fetched
    // again, 3 + 6 + 1 = 10.
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(requests[0], "GET /game/latest.json 200");
    EXPECT_EQ(requests[9], "GET /game/manifests/1.0.0.sig 200");
    EXPECT_EQ(messages(root), (std::vector<std::string>{"info download_and_apply_update download and apply requested",
                                                        "info download_and_apply_update download and apply finished"}));

    // The stored plan is used again without a check; a download is refused in `ready`: the failure is
    // recorded and nothing is asked of the server.
    const auto refused = download_and_apply_update(service, [&](core::UpdateProgress) { ADD_FAILURE() << "no report"; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().operation, "state_machine.transition");
    // The state machine's refusal is recorded as the service's last error under the INTERNAL code.
    ASSERT_TRUE(service.last_error().has_value());
    EXPECT_EQ(service.last_error()->code, "INTERNAL");
    EXPECT_EQ(service.last_progress(), std::nullopt);
    EXPECT_EQ(messages(root), (std::vector<std::string>{
                                  "info download_and_apply_update download and apply requested",
                                  "info download_and_apply_update download and apply finished",
                                  "info download_and_apply_update download and apply requested",
                                  "error state_machine.transition " + refused.error().diagnostic_message,
                              }));
    // No count given: whatever the server logged is returned, and it must be nothing.
    EXPECT_EQ(repository_->take_requests(), std::vector<std::string>{});
}

// A folder where a game file must go: the download succeeds, the copy into the game folder cannot.
TEST_F(DownloadAndApply, AFailedApplyIsRecordedAndKeepsTheProgressOfTheDownload) {
    const auto root = runtime_ / "runtime";
    LauncherService service = launcher_for(*repository_, root);
    const core::RuntimePaths paths = service.update_service().runtime_paths();
    // A directory named a.pak stands where that file must be written, so the download works but
    // copying a.pak into the game folder fails.
    std::filesystem::create_directories(paths.game_dir / "data" / "a.pak" / "inside");

    std::optional<core::UpdateProgress> last;
    // Only the latest report is kept, to compare with what the service holds after the failure.
    const auto failed = download_and_apply_update(service, [&](core::UpdateProgress progress) { last = progress; });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::Filesystem);
    ASSERT_TRUE(last.has_value());
    // Unlike a success, a failed apply leaves last_progress at the download's final report.
    EXPECT_EQ(service.last_progress(), last);
    ASSERT_TRUE(service.last_error().has_value());
    EXPECT_EQ(service.last_error()->code, "FILESYSTEM");
    EXPECT_EQ(service.last_error()->operation, failed.error().operation);
    const auto status = service.get_launcher_status();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->state, LauncherState::Failed);
    EXPECT_EQ(status->progress, last);
    // The rollback took back the files copied before the failure; the folder in the way is untouched.
    EXPECT_EQ(game_folder(paths), test::GameFiles{});
    EXPECT_TRUE(std::filesystem::is_directory(paths.game_dir / "data" / "a.pak" / "inside"));
    EXPECT_EQ(history_rows(service), (std::vector<std::string>{"download downloaded", "apply failed"}));
    EXPECT_FALSE(staging_is_empty(paths)) << "the staged files stay for the next attempt";
    EXPECT_EQ(messages(root), (std::vector<std::string>{
                                  "info download_and_apply_update download and apply requested",
                                  "error " + failed.error().operation + " " + failed.error().diagnostic_message,
                              }));

    // The next start, once this launcher has ended, rolls the failed apply back once more and drops its
    // staging folder.
    { const LauncherService ended = std::move(service); }
    LauncherService restarted = launcher_for(*repository_, root);
    // paths is a copy taken before the move, so it stays valid after the first service is gone.
    EXPECT_TRUE(staging_is_empty(paths));
    EXPECT_EQ(game_folder(paths), test::GameFiles{});
}

TEST_F(DownloadAndApply, AnInstallThatIsCurrentAnswersWithTheStatusAlone) {
    const auto root = runtime_ / "runtime";
    LauncherService service = launcher_for(*repository_, root);
    // Records 1.0.0 as already installed, so the check that follows finds nothing to do.
    test::install_published(*repository_, "1.0.0", service.update_service().runtime_paths(),
                            service.update_service().database());
    // Drops requests made by the install, leaving only the check's.
    repository_->take_requests();

    // Any progress report would fail the test: nothing may be downloaded.
    const auto status = download_and_apply_update(service, [&](core::UpdateProgress) { ADD_FAILURE() << "no report"; });
    ASSERT_TRUE(status.ok()) << core::launcher_error_debug_text(status.error());
    EXPECT_EQ(status->state, LauncherState::Ready);
    EXPECT_EQ(status->progress, std::nullopt);
    // The check's documents only: no file is asked for.
    const auto requests = repository_->take_requests(3);
    // Three requests: the pointer, the manifest and its signature.
    EXPECT_EQ(requests.size(), 3u);
    // Staging may be missing or empty, but must not hold files.
    EXPECT_FALSE(std::filesystem::exists(service.update_service().runtime_paths().staging_dir) &&
                 !std::filesystem::is_empty(service.update_service().runtime_paths().staging_dir));
}

TEST_F(DownloadAndApply, AFailedCheckIsRecordedAndNothingIsDownloaded) {
    // A key of another publisher: the manifest's signature cannot be trusted.
    const auto other = runtime_ / "other-keys";
    // Creates a fresh key pair in other; the releases stay signed by the repository's own key.
    ReleaseRepository::run_publisher({"keygen", other.string()});
    // This launcher's public key is the one just made, so the repository's signatures fail to
    // verify.
    LauncherService untrusting = launcher_for(*repository_, runtime_ / "runtime", other / "public-update-key.json");

    // No progress callback is passed here.
    const auto failed = download_and_apply_update(untrusting);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::SignatureValidation);
    ASSERT_TRUE(untrusting.last_error().has_value());
    EXPECT_EQ(untrusting.last_error()->code, "SIGNATURE_VALIDATION");
    EXPECT_EQ(untrusting.last_progress(), std::nullopt);
    // The failed check wrote no history row: neither a download nor an apply started.
    EXPECT_TRUE(untrusting.update_service().database().list_update_history().value().empty());
}

// Cancelar pressed while the update is being applied, once its marker is down and before its backups: the
// game folder is as it was and the staging folder is again the finished download, so neither the next
// start nor the next update fetches a file of it again.
TEST(DownloadAndApplyCancel, ACancelInsideTheApplyKeepsTheFinishedDownload) {
    // This test needs a 1.0.1 release, so it uses a folder and repository of its own instead of
    // the shared fixture.
    const zorvek::testing::TempFolder folder;
    ReleaseRepository repository(folder / "repository");
    repository.publish("1.0.0", test::game_files("1.0.0"));
    const auto root = folder / "runtime";
    // Paths are derived from the root apart from any service, so they stay usable after the first
    // service is destroyed.
    const core::RuntimePaths paths = core::runtime_paths_from_root(root).value();
    {
        LauncherService service = launcher_for(repository, root);
        test::install_published(repository, "1.0.0", paths, service.update_service().database());
        // Publishing 1.0.1 after installing 1.0.0 makes the check inside download_and_apply_update
        // find an update.
        repository.publish("1.0.1", test::game_files("1.0.1"));
        // "applying" is reported as the apply starts, before it writes its marker.
        const update::CancellationToken cancel = service.cancellation_handle();
        // The progress callback is empty; the third argument receives each status, and the cancel
        // fires on the first one in Applying.
        const auto cancelled = download_and_apply_update(service, {}, [&](const update::LauncherStatusDto& status) {
            if (status.state == LauncherState::Applying) {
                cancel.cancel();
            }
        });
        ASSERT_FALSE(cancelled.ok());
        EXPECT_EQ(cancelled.error().operation, "apply.cancel");
        EXPECT_EQ(game_folder(paths), test::game_files("1.0.0"));
        EXPECT_EQ(history_rows(service), (std::vector<std::string>{"download downloaded", "apply failed"}));
        // Exactly one staging area remains, the one of this download.
        const auto areas = update::list_staging_areas(paths);
        ASSERT_TRUE(areas.ok());
        ASSERT_EQ(areas->size(), 1u);
        const update::StagingArea& area = areas->front();
        EXPECT_FALSE(std::filesystem::exists(area.apply_started_path)) << "the marker stayed";
        EXPECT_FALSE(std::filesystem::exists(update::apply_backup_record_path(area))) << "the backup record stayed";
        EXPECT_FALSE(std::filesystem::exists(area.backup_path) && !std::filesystem::is_empty(area.backup_path))
            << "backups stayed";
        // Every 1.0.1 file must still sit in the staging area with its published bytes, so nothing
        // has to be fetched again.
        for (const auto& [path, bytes] : test::game_files("1.0.1")) {
            EXPECT_EQ(zorvek::testing::read_file(update::staging_download_path(area, path)), bytes) << path;
        }
    }
    // Drops the requests of the cancelled run, so only the second service's remain.
    repository.take_requests();

    // A new service over the same root: its start-up must keep the finished download.
    LauncherService restarted = launcher_for(repository, root);
    EXPECT_FALSE(staging_is_empty(paths)) << "the start-up dropped the download";
    const auto updated = download_and_apply_update(restarted);
    ASSERT_TRUE(updated.ok()) << core::launcher_error_debug_text(updated.error());
    EXPECT_EQ(updated->state, LauncherState::Ready);
    EXPECT_EQ(game_folder(paths), test::game_files("1.0.1"));
    EXPECT_TRUE(staging_is_empty(paths));
    // At most four logged requests are taken; the loop below checks each of them.
    const auto requests = repository.take_requests(4);
    EXPECT_FALSE(requests.empty());
    for (const auto& request : requests) {
        // rfind(prefix, 0) returns 0 only when the request starts with the prefix, so this fails
        // for any file fetch.
        EXPECT_NE(request.rfind("GET /game/files/", 0), 0u) << "fetched again: " << request;
    }
}

}  // namespace
}  // namespace zorvek::service
