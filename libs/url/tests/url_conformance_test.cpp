// Runs every case of the public URL parsing conformance data (urltestdata.json): each input, with its
// base when one is given, must fail where the data says so and otherwise give the ten expected
// component texts.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/common/file_read.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::url {
namespace {

const std::string kDataFile = std::string(ZORVEK_TESTDATA) + "/url/urltestdata.json";
constexpr std::size_t kCaseCount = 891;

constexpr std::array<std::string_view, 10> kComponents{"href",     "protocol", "username", "password", "host",
                                                        "hostname", "port",     "pathname", "search",   "hash"};

struct Case {
    std::string input;
    std::optional<std::string> base;
    bool failure = false;
    std::array<std::string, 10> expected;
};

const json::Value* member(const json::Value& object, std::string_view key) {
    for (const auto& m : object.members) {
        if (m.key == key) {
            return &m.value;
        }
    }
    return nullptr;
}

// The cases of the file; plain strings in the top-level array are comments.
std::vector<Case> load_cases() {
    const auto bytes = read_whole_file(kDataFile);
    EXPECT_TRUE(bytes.ok()) << kDataFile << ": " << (bytes.ok() ? "" : bytes.error().message);
    if (!bytes.ok()) {
        return {};
    }
    json::Reader reader(bytes.value());
    auto document = json::read_value(reader);
    EXPECT_TRUE(document.ok()) << (document.ok() ? "" : json::format_error(document.error()));
    if (!document.ok()) {
        return {};
    }
    std::vector<Case> cases;
    for (const auto& entry : document.value().elements) {
        if (entry.kind != json::Kind::Object) {
            continue;
        }
        Case c;
        c.input = member(entry, "input")->text;
        if (const auto* base = member(entry, "base"); base != nullptr && base->kind == json::Kind::String) {
            c.base = base->text;
        }
        const auto* failure = member(entry, "failure");
        c.failure = failure != nullptr && failure->boolean;
        if (!c.failure) {
            for (std::size_t i = 0; i < kComponents.size(); ++i) {
                c.expected[i] = member(entry, kComponents[i])->text;
            }
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

std::array<std::string, 10> components(const Url& url) {
    return {url.href(), url.protocol(), url.username(), url.password(), url.host(),
            url.hostname(), url.port(), url.pathname(), url.search(), url.hash()};
}

// Empty when the case passes, else what differed.
std::string mismatch(const Case& c) {
    const auto parsed = c.base ? parse(c.input, std::string_view(*c.base)) : parse(c.input);
    if (c.failure) {
        return parsed.ok() ? "parsed as " + parsed.value().href() + ", expected failure" : "";
    }
    if (!parsed.ok()) {
        return "failed with \"" + std::string(parse_error_text(parsed.error())) + "\"";
    }
    std::string differences;
    const auto actual = components(parsed.value());
    for (std::size_t i = 0; i < kComponents.size(); ++i) {
        if (actual[i] != c.expected[i]) {
            differences += std::string(kComponents[i]) + " \"" + actual[i] + "\" != \"" + c.expected[i] + "\"; ";
        }
    }
    // The normal form reads back as itself.
    const auto again = parse(actual[0]);
    if (!again.ok() || again.value().href() != actual[0]) {
        differences += "href does not parse back to itself; ";
    }
    return differences;
}

TEST(UrlConformance, EveryCaseOfTheDataPasses) {
    const auto cases = load_cases();
    ASSERT_EQ(cases.size(), kCaseCount);
    std::size_t passed = 0;
    for (const auto& c : cases) {
        const std::string difference = mismatch(c);
        EXPECT_EQ(difference, "") << "input \"" << c.input << "\" base " << (c.base ? "\"" + *c.base + "\"" : "none");
        passed += difference.empty() ? 1 : 0;
    }
    std::cout << "urltestdata.json: " << passed << " of " << cases.size() << " cases pass\n";
    EXPECT_EQ(passed, kCaseCount);
}

}  // namespace
}  // namespace zorvek::url
