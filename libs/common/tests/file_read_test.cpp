#include "zorvek/common/file_read.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "zorvek/testing/temp_folder.hpp"

namespace zorvek {
namespace {

using testing::TempFolder;
using testing::write_file;

TEST(ReadWholeFile, ReturnsEveryByteOfTheFile) {
    TempFolder temp;
    // Longer than two read chunks, NUL bytes and every other byte value included.
    std::string large;
    for (std::size_t i = 0; large.size() < 2 * 65536 + 17; ++i) {
        large.push_back(static_cast<char>(i * 31 % 256));
    }
    const std::string cases[] = {"", std::string("a\0b", 3), "one line\n", large};
    for (const auto& content : cases) {
        write_file(temp / "file", content);
        const auto bytes = read_whole_file(temp / "file");
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        EXPECT_EQ(bytes.value(), content) << "length " << content.size();
    }
}

TEST(ReadWholeFile, FailsWithTheOperatingSystemsReason) {
    TempFolder temp;
    write_file(temp / "plain", "x");
    struct Case {
        const char* name;
        int error_number;
        const char* message;
    };
    const Case cases[] = {
        {"missing", ENOENT, "No such file or directory"},
        {"", EISDIR, "Is a directory"},  // the temp folder itself
        {"plain/child", ENOTDIR, "Not a directory"},
    };
    for (const auto& c : cases) {
        const auto bytes = read_whole_file(temp / c.name);
        ASSERT_FALSE(bytes.ok()) << c.name;
        EXPECT_EQ(bytes.error().error_number, c.error_number) << c.name;
        EXPECT_EQ(bytes.error().message, c.message) << c.name;
    }
}

}  // namespace
}  // namespace zorvek
