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

// Outside input may be a huge file, an endless device or a pipe: the limited read never holds more than
// its limit, judging a regular file by its size and anything else by the bytes that come.
TEST(ReadWholeFileWithLimit, RefusesWhatIsLongerThanTheLimit) {
    TempFolder temp;
    write_file(temp / "ten", "0123456789");
    struct Case {
        std::filesystem::path path;
        std::uint64_t limit;
        bool fits;
    };
    const Case cases[] = {
        {temp / "ten", 10, true},
        {temp / "ten", 9, false},
        {temp / "ten", 0, false},
        {"/dev/null", 0, true},
        {"/dev/zero", 100000, false},  // endless: stopped after the limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " limit " + std::to_string(c.limit));
        const auto bytes = read_whole_file(c.path, c.limit);
        if (c.fits) {
            ASSERT_TRUE(bytes.ok()) << bytes.error().message;
            EXPECT_LE(bytes.value().size(), c.limit);
        } else {
            ASSERT_FALSE(bytes.ok());
            EXPECT_EQ(bytes.error().error_number, EFBIG);
            EXPECT_EQ(bytes.error().message, "file is larger than " + std::to_string(c.limit) + " bytes");
        }
    }
    EXPECT_EQ(read_whole_file(temp / "ten", 10).value(), "0123456789");
    EXPECT_EQ(read_whole_file(temp / "missing", 10).error().error_number, ENOENT);
}

}  // namespace
}  // namespace zorvek
