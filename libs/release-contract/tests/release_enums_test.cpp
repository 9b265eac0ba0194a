#include <gtest/gtest.h>

#include <string>

#include "zorvek/contract/release_enums.hpp"

namespace zorvek::contract {
namespace {

TEST(ReleaseEnumsTest, TextsReadBackAsTheirValues) {
    for (auto v : {Product::Game, Product::Launcher}) EXPECT_EQ(parse_product_variant(to_text(v)).value(), v);
    for (auto v : {UpdateChannel::Stable, UpdateChannel::Beta, UpdateChannel::Development})
        EXPECT_EQ(parse_update_channel_variant(to_text(v)).value(), v);
    for (auto v : {Platform::Windows, Platform::Linux, Platform::Macos})
        EXPECT_EQ(parse_platform_variant(to_text(v)).value(), v);
    for (auto v : {Architecture::X86_64, Architecture::Aarch64})
        EXPECT_EQ(parse_architecture_variant(to_text(v)).value(), v);
    EXPECT_EQ(to_text(Product::Game), "zorvek-online-game");
    EXPECT_EQ(to_text(Product::Launcher), "zorvek-online-launcher");
    EXPECT_EQ(to_text(UpdateChannel::Development), "development");
    EXPECT_EQ(to_text(Platform::Macos), "macos");
    EXPECT_EQ(to_text(Architecture::X86_64), "x86_64");
}

TEST(ReleaseEnumsTest, AnythingButAnExactTextGivesTheVariantNameError) {
    const std::string channels = ", expected one of `stable`, `beta`, `development`";
    for (const std::string text : {"Stable", " stable", "stable ", "", "stab", "stablex", "STABLE"}) {
        const auto parsed = parse_update_channel_variant(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error(), "unknown variant `" + text + "`" + channels);
    }
    EXPECT_EQ(parse_product_variant("game").error(),
              "unknown variant `game`, expected `zorvek-online-game` or `zorvek-online-launcher`");
    EXPECT_EQ(parse_platform_variant("Windows").error(),
              "unknown variant `Windows`, expected one of `windows`, `linux`, `macos`");
    EXPECT_EQ(parse_architecture_variant("amd64").error(),
              "unknown variant `amd64`, expected `x86_64` or `aarch64`");
    using namespace std::string_literals;
    EXPECT_EQ(parse_architecture_variant("x86_64\0"s).error(),
              "unknown variant `x86_64\0`, expected `x86_64` or `aarch64`"s);
}

}  // namespace
}  // namespace zorvek::contract
