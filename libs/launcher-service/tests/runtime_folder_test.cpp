// What a launcher service does to its runtime folder as a whole: it holds it alone for its lifetime, and
// nothing it creates there is writable by group or others, whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "release_repository.hpp"
#include "service_test_support.hpp"
#include "zorvek/service/download_and_apply.hpp"

namespace zorvek::service {
namespace {

namespace fs = std::filesystem;

// Every entry under `root` with its mode and modification time, as text, to see that nothing changed.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        EXPECT_EQ(::lstat(it->path().c_str(), &info), 0);
        tree[fs::relative(it->path(), root).string()] =
            std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return tree;
}

TEST(RuntimeFolder, ASecondServiceOnTheFolderIsRefusedAtOnceAndTouchesNothing) {
    zorvek::testing::TempFolder temp;
    const fs::path root = temp / "runtime";
    {
        LauncherService first = test::create_service(root);
        ASSERT_TRUE(first.initialize_launcher().ok());
        const auto before = tree_of(root);

        auto second = LauncherService::create(test::development_config(root));
        ASSERT_FALSE(second.ok());
        const core::LauncherError& error = second.error();
        EXPECT_EQ(error.kind, core::ErrorKind::Filesystem);
        EXPECT_EQ(error.operation, "runtime.lock");
        EXPECT_EQ(error.user_message, "Another launcher is already using the runtime folder " + root.string() + ".");
        EXPECT_EQ(error.diagnostic_message, "runtime folder is in use by another process: " + root.string());
        EXPECT_TRUE(error.retryable);
        EXPECT_EQ(tree_of(root), before) << "the refused service created, wrote or opened nothing for writing";

        // The first one goes on as before.
        EXPECT_TRUE(first.get_launcher_status().ok());
        EXPECT_TRUE(first.get_settings().ok());
    }
    // Once the first is gone, the folder is free again.
    auto later = LauncherService::create(test::development_config(root));
    EXPECT_TRUE(later.ok()) << (later.ok() ? "" : core::launcher_error_debug_text(later.error()));
}

// The umask of the process, set for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

TEST(RuntimeFolder, UnderAnOpenUmaskNothingTheLauncherMakesIsWritableByOthers) {
    zorvek::testing::TempFolder temp;
    test::ReleaseRepository repository(temp / "repository");
    repository.publish("1.0.0", test::game_files("1.0.0"), test::PublishOptions{.executables = {"bin/game"}});
    const fs::path root = temp / "deep" / "runtime";
    const Umask open(0);

    LauncherService service = test::launcher_for(repository, root);
    const auto status = download_and_apply_update(service);
    ASSERT_TRUE(status.ok()) << core::launcher_error_debug_text(status.error());
    ASSERT_TRUE(service.export_diagnostics().ok());

    std::size_t folders = 0;
    for (const fs::path& folder : {temp / "deep", root}) {
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        ASSERT_EQ(::lstat(it->path().c_str(), &info), 0);
        folders += S_ISDIR(info.st_mode) ? 1 : 0;
        EXPECT_EQ(info.st_mode & 022, 0u) << it->path() << " has mode " << std::oct << (info.st_mode & 07777);
    }
    EXPECT_GE(folders, 12u) << "the layout, the game's folders and the diagnostics export were all looked at";
    const core::RuntimePaths& paths = service.update_service().runtime_paths();
    const std::map<std::string, mode_t> game_modes = {
        {"bin/game", 0755}, {"data/a.pak", 0644}, {"data/maps/b.pak", 0644}};
    for (const auto& [path, mode] : game_modes) {
        struct stat info {};
        ASSERT_EQ(::lstat((paths.game_dir / path).c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
    }
}

}  // namespace
}  // namespace zorvek::service
