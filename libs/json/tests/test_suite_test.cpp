// Runs the JSONTestSuite parsing cases: every y_ file must read as a whole document and every n_ file
// must fail; the i_ files (left open by the JSON grammar) must only be read without harm, and the
// test prints which way each went.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::json {
namespace {

const std::string kSuiteFolder = std::string(ZORVEK_TESTDATA) + "/json/test_parsing";

std::vector<std::string> suite_files() {
    std::vector<std::string> names;
    DIR* folder = opendir(kSuiteFolder.c_str());
    if (folder == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.ends_with(".json")) {
            names.push_back(name);
        }
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return bytes;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
}

TEST(JsonTestSuite, AcceptsEveryYFileAndRefusesEveryNFile) {
    const std::vector<std::string> names = suite_files();
    ASSERT_GT(names.size(), 300u) << kSuiteFolder;
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (const std::string& name : names) {
        const std::string bytes = read_file(kSuiteFolder + "/" + name);
        auto value = parse_document(bytes);
        if (name.starts_with("y_")) {
            EXPECT_TRUE(value.ok()) << name << ": " << format_error(value.error());
            if (value.ok()) {
                // What was read writes out and reads back equal.
                auto again = parse_document(to_json_text(value.value(), Layout::Compact));
                EXPECT_TRUE(again.ok() && again.value() == value.value()) << name;
                ++accepted;
            }
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(value.ok()) << name << " was read";
            refused += value.ok() ? 0 : 1;
        } else if (name.starts_with("i_")) {
            std::cout << "  " << name << ": " << (value.ok() ? "read" : format_error(value.error())) << "\n";
        }
    }
    EXPECT_GT(accepted, 90u);
    EXPECT_GT(refused, 180u);
}

}  // namespace
}  // namespace zorvek::json
