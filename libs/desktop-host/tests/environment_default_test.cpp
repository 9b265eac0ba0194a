#include "zorvek/host/environment_default.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zorvek::host {
namespace {

constexpr const char* kName = "ZORVEK_HOST_ENVIRONMENT_DEFAULT_PROBE";

std::optional<std::string> read_variable() {
    const char* value = std::getenv(kName);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void write_variable(const std::optional<std::string>& value) {
    value ? ::setenv(kName, value->c_str(), 1) : ::unsetenv(kName);
}

// What the user set before (nothing, a value, an empty value), what the program sees while the default
// lives, and what is left afterwards for the programs it starts.
TEST(EnvironmentDefault, GivesItsValueOnlyWhereTheUserSetNoneAndTakesItAwayAfterwards) {
    struct Case {
        std::optional<std::string> before;
        std::string during;
        bool given;
    };
    const Case cases[] = {
        {std::nullopt, "disable", true},
        {std::string("always"), "always", false},
        {std::string(""), "", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.before.value_or("(unset)"));
        write_variable(item.before);
        {
            const EnvironmentDefault given(kName, "disable");
            EXPECT_EQ(given.given(), item.given);
            EXPECT_EQ(read_variable(), item.during);
        }
        EXPECT_EQ(read_variable(), item.before);
    }
    write_variable(std::nullopt);
}

// A child started after the default has ended does not inherit it; one started while it lives does.
TEST(EnvironmentDefault, OnlyChildrenStartedWhileItLivesInheritIt) {
    write_variable(std::nullopt);
    const std::string probe = std::string("test \"${") + kName + ":-none}\" = ";
    {
        const EnvironmentDefault given(kName, "disable");
        EXPECT_EQ(std::system((probe + "disable").c_str()), 0);
    }
    EXPECT_EQ(std::system((probe + "none").c_str()), 0);
}

}  // namespace
}  // namespace zorvek::host
