// The mode rule for what the launcher creates, on real folders under an open umask.
#include "zorvek/core/file_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::core {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(FileModes, FoldersAreMadeLevelByLevelWithoutSharedWriteWhateverTheUmask) {
    zorvek::testing::TempFolder temp;
    const mode_t old_umask = ::umask(0);
    const std::error_code made = make_directories(temp / "a" / "b" / "c/");
    const std::error_code again = make_directories(temp / "a" / "b");
    ::umask(old_umask);
    ASSERT_FALSE(made) << made.message();
    EXPECT_FALSE(again) << "folders already there are no error";
    for (const fs::path& folder : {temp / "a", temp / "a" / "b", temp / "a" / "b" / "c"}) {
        EXPECT_EQ(mode_of(folder), 0755u) << folder;
    }

    // A folder already there keeps its mode; a file in the way is an error and nothing is made past it.
    ::chmod((temp / "a").c_str(), 0700);
    zorvek::testing::write_file(temp / "a" / "file", "x");
    EXPECT_FALSE(make_directories(temp / "a" / "d"));
    EXPECT_EQ(mode_of(temp / "a"), 0700u);
    EXPECT_EQ(make_directories(temp / "a" / "file" / "e"), std::make_error_code(std::errc::not_a_directory));
    EXPECT_FALSE(fs::exists(temp / "a" / "file" / "e"));
}

}  // namespace
}  // namespace zorvek::core
