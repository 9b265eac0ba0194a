// The download-and-apply road over a launcher service against a release published by zorvek-publish and
// served by nginx: when it checks, what it downloads, and how it keeps `last_error` and `last_progress`.
#include "zorvek/service/download_and_apply.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "release_repository.hpp"
#include "service_test_support.hpp"

namespace zorvek::service {
namespace {

using core::LauncherState;
using test::ReleaseRepository;

constexpr const char* kOperation = "download_and_apply_update";

// A launcher over `root` whose update server is the repository's, trusting `public_key` (the
// repository's own when empty).
LauncherService launcher_for(const ReleaseRepository& repository, const std::filesystem::path& root,
                             std::filesystem::path public_key = {}) {
    auto created = LauncherService::create(LauncherServiceConfig{
        .runtime_paths = core::runtime_paths_from_root(root).value(),
        .public_key = public_key.empty() ? repository.public_key() : public_key,
        .launcher_version = "0.1.3",
        .default_settings = core::default_development_settings(),
        .origin_policy = core::development_origin_policy(),
    });
    EXPECT_TRUE(created.ok());
    LauncherService service = std::move(created).value();
    EXPECT_TRUE(service.initialize_launcher().ok());
    auto settings = core::default_development_settings();
    settings.update_base_url = repository.origin();
    EXPECT_TRUE(service.save_settings(settings).ok());
    return service;
}

std::vector<std::string> messages(const std::filesystem::path& root) {
    std::vector<std::string> got;
    for (const auto& line : test::log_lines(root)) {
        if (line.operation == kOperation || line.severity == "error") {
            got.push_back(line.severity + " " + line.operation + " " + line.message);
        }
    }
    return got;
}

class DownloadAndApply : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new zorvek::testing::TempFolder();
        repository_ = new ReleaseRepository(folder_->path() / "repository");
        repository_->publish("1.0.0", test::game_files("1.0.0"));
    }
    static void TearDownTestSuite() {
        delete repository_;
        delete folder_;
    }

    static zorvek::testing::TempFolder* folder_;
    static ReleaseRepository* repository_;
    zorvek::testing::TempFolder runtime_;
};

zorvek::testing::TempFolder* DownloadAndApply::folder_ = nullptr;
ReleaseRepository* DownloadAndApply::repository_ = nullptr;

TEST_F(DownloadAndApply, WithoutAPlanItChecksDownloadsAndKeepsTheLastProgress) {
    const auto root = runtime_ / "runtime";
    LauncherService service = launcher_for(*repository_, root);
    repository_->take_requests();
    const core::LauncherErrorDto earlier{"UPDATE_SERVER_UNAVAILABLE", "m", "d", "o", true};
    service.last_error() = earlier;

    std::vector<core::UpdateProgress> reports;
    const auto status =
        download_and_apply_update(service, [&](core::UpdateProgress progress) { reports.push_back(std::move(progress)); });
    ASSERT_TRUE(status.ok()) << core::launcher_error_debug_text(status.error());

    EXPECT_EQ(status->state, LauncherState::Verifying);
    EXPECT_EQ(status->last_error, std::nullopt);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().files_completed, 3u);
    EXPECT_EQ(status->progress, reports.back());
    EXPECT_EQ(service.last_progress(), reports.back());
    // The check's three documents, then HEAD and GET of each file.
    const auto requests = repository_->take_requests(9);
    ASSERT_EQ(requests.size(), 9u);
    EXPECT_EQ(requests[0], "GET /game/latest.json 200");
    EXPECT_EQ(messages(root), (std::vector<std::string>{"info download_and_apply_update download and apply requested"}));

    // The stored plan is used again without a check; a download is refused in `verifying`: the failure is
    // recorded, and the last progress stays that of the download that succeeded.
    const auto refused = download_and_apply_update(service, [&](core::UpdateProgress) { ADD_FAILURE() << "no report"; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().operation, "state_machine.transition");
    ASSERT_TRUE(service.last_error().has_value());
    EXPECT_EQ(service.last_error()->code, "INTERNAL");
    EXPECT_EQ(service.last_progress(), reports.back());
    EXPECT_EQ(messages(root), (std::vector<std::string>{
                                  "info download_and_apply_update download and apply requested",
                                  "info download_and_apply_update download and apply requested",
                                  "error state_machine.transition " + refused.error().diagnostic_message,
                              }));
    EXPECT_EQ(repository_->take_requests(), std::vector<std::string>{});
}

TEST_F(DownloadAndApply, AnInstallThatIsCurrentAnswersWithTheStatusAlone) {
    const auto root = runtime_ / "runtime";
    LauncherService service = launcher_for(*repository_, root);
    test::install_published(*repository_, "1.0.0", service.update_service().runtime_paths(),
                            service.update_service().database());
    repository_->take_requests();

    const auto status = download_and_apply_update(service, [&](core::UpdateProgress) { ADD_FAILURE() << "no report"; });
    ASSERT_TRUE(status.ok()) << core::launcher_error_debug_text(status.error());
    EXPECT_EQ(status->state, LauncherState::Ready);
    EXPECT_EQ(status->progress, std::nullopt);
    // The check's documents only: no file is asked for.
    const auto requests = repository_->take_requests(3);
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(service.update_service().runtime_paths().staging_dir) &&
                 !std::filesystem::is_empty(service.update_service().runtime_paths().staging_dir));
}

TEST_F(DownloadAndApply, AFailedCheckIsRecordedAndNothingIsDownloaded) {
    // A key of another publisher: the manifest's signature cannot be trusted.
    const auto other = runtime_ / "other-keys";
    ReleaseRepository::run_publisher({"keygen", other.string()});
    LauncherService untrusting = launcher_for(*repository_, runtime_ / "runtime", other / "public-update-key.json");

    const auto failed = download_and_apply_update(untrusting);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::SignatureValidation);
    ASSERT_TRUE(untrusting.last_error().has_value());
    EXPECT_EQ(untrusting.last_error()->code, "SIGNATURE_VALIDATION");
    EXPECT_EQ(untrusting.last_progress(), std::nullopt);
    EXPECT_TRUE(untrusting.update_service().database().list_update_history().value().empty());
}

}  // namespace
}  // namespace zorvek::service
