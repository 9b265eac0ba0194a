// The launcher service's repair against a release published by zorvek-publish and served by nginx: what
// it logs, how it keeps `last_error`, and what the histories hold afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "release_repository.hpp"
#include "service_test_support.hpp"

namespace zorvek::service {
namespace {

using core::LauncherState;
using test::game_folder;
using test::launcher_for;
using test::ReleaseRepository;

std::vector<std::string> repair_messages(const std::filesystem::path& root) {
    std::vector<std::string> got;
    for (const auto& line : test::log_lines(root)) {
        if (line.operation == "repair_installation" || line.severity == "error") {
            got.push_back(line.severity + " " + line.operation + " " + line.message);
        }
    }
    return got;
}

class LauncherServiceRepair : public ::testing::Test {
protected:
    LauncherServiceRepair() : repository_(folder_ / "repository") {
        repository_.publish("1.0.0", test::game_files("1.0.0"));
    }

    // Release 1.0.0 installed under `root` and the launcher `ready` after its check.
    LauncherService installed_and_ready(const std::filesystem::path& root) {
        LauncherService service = launcher_for(repository_, root);
        test::install_published(repository_, "1.0.0", service.update_service().runtime_paths(),
                                service.update_service().database());
        const auto checked = service.check_for_updates();
        EXPECT_TRUE(checked.ok());
        EXPECT_EQ(service.update_service().state_machine().state(), LauncherState::Ready);
        return service;
    }

    zorvek::testing::TempFolder folder_;
    ReleaseRepository repository_;
};

TEST_F(LauncherServiceRepair, RepairsTheDamagedFilesLogsItsLinesAndClearsTheLastError) {
    const auto root = folder_ / "runtime";
    LauncherService service = installed_and_ready(root);
    const core::RuntimePaths& paths = service.update_service().runtime_paths();
    std::string damaged = test::game_files("1.0.0").at("data/a.pak");
    damaged[100] ^= 0x20;
    zorvek::testing::write_file(paths.game_dir / "data/a.pak", damaged);
    std::filesystem::remove(paths.game_dir / "bin/game");
    service.last_error() = core::LauncherErrorDto{"UPDATE_SERVER_UNAVAILABLE", "m", "d", "o", true};

    const auto status = service.repair_installation();
    ASSERT_TRUE(status.ok()) << core::launcher_error_debug_text(status.error());
    EXPECT_EQ(status->state, LauncherState::Ready);
    EXPECT_EQ(status->last_error, std::nullopt);
    EXPECT_EQ(service.last_error(), std::nullopt);
    EXPECT_EQ(game_folder(paths), test::game_files("1.0.0"));
    EXPECT_EQ(repair_messages(root), (std::vector<std::string>{"info repair_installation repair requested",
                                                               "info repair_installation repair finished"}));
    const auto repairs = service.get_repair_history();
    ASSERT_TRUE(repairs.ok());
    ASSERT_EQ(repairs->size(), 1u);
    EXPECT_EQ(repairs->at(0).status, "repaired");
    EXPECT_EQ(repairs->at(0).files_checked, 3u);
    EXPECT_EQ(repairs->at(0).files_repaired, 2u);
    const auto updates = service.get_update_history();
    ASSERT_TRUE(updates.ok());
    ASSERT_EQ(updates->size(), 1u);
    EXPECT_EQ(updates->at(0).operation, "download");
}

TEST_F(LauncherServiceRepair, AFailedRepairIsRecordedAndLeavesTheLauncherFailed) {
    const auto root = folder_ / "runtime";
    LauncherService service = installed_and_ready(root);
    // The server now holds another validly signed manifest for the installed version.
    repository_.clear();
    test::GameFiles changed = test::game_files("1.0.0");
    changed["bin/game"] = "another program under the same version";
    repository_.publish("1.0.0", changed);

    const auto failed = service.repair_installation();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "repair.manifest_hash");
    ASSERT_TRUE(service.last_error().has_value());
    EXPECT_EQ(service.last_error()->code, "MANIFEST_VALIDATION");
    EXPECT_EQ(service.last_error()->operation, "repair.manifest_hash");
    EXPECT_EQ(repair_messages(root),
              (std::vector<std::string>{"info repair_installation repair requested",
                                        "error repair.manifest_hash " + failed.error().diagnostic_message}));
    const auto status = service.get_launcher_status();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->state, LauncherState::Failed);
    EXPECT_EQ(status->last_error, service.last_error());
    EXPECT_TRUE(service.get_repair_history().value().empty());
}

}  // namespace
}  // namespace zorvek::service
