/*
 * Maps the release enums to and from their wire texts through one table per enum, where a text's
 * position in its table is the enum value it stands for. to_text indexes the table by the enum's
 * numeric value, and parse_variant searches it for an exact, case-sensitive match. Reordering a
 * table therefore changes both directions at once.
 */
#include "zorvek/contract/release_enums.hpp"

#include <array>

#include "zorvek/json/read.hpp"

namespace zorvek::contract {

namespace {

constexpr std::array<std::string_view, 2> kProductTexts = {"zorvek-online-game", "zorvek-online-launcher"};
constexpr std::array<std::string_view, 3> kChannelTexts = {"stable", "beta", "development"};
constexpr std::array<std::string_view, 3> kPlatformTexts = {"windows", "linux", "macos"};
constexpr std::array<std::string_view, 2> kArchitectureTexts = {"x86_64", "aarch64"};

// Linear search that returns the matching index cast to E; with no match, json::unknown_variant
// builds the message from the text and the allowed names.
template <class E, std::size_t N>
zorvek::Result<E, std::string> parse_variant(std::string_view text, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return fail(json::unknown_variant(text, names));
}

}  // namespace

// No range check is made, so the enum value must be one of the table's positions.
std::string_view to_text(Product value) noexcept { return kProductTexts[static_cast<std::size_t>(value)]; }
std::string_view to_text(UpdateChannel value) noexcept { return kChannelTexts[static_cast<std::size_t>(value)]; }
std::string_view to_text(Platform value) noexcept { return kPlatformTexts[static_cast<std::size_t>(value)]; }
std::string_view to_text(Architecture value) noexcept {
    return kArchitectureTexts[static_cast<std::size_t>(value)];
}

zorvek::Result<Product, std::string> parse_product_variant(std::string_view text) {
    return parse_variant<Product>(text, kProductTexts);
}
zorvek::Result<UpdateChannel, std::string> parse_update_channel_variant(std::string_view text) {
    return parse_variant<UpdateChannel>(text, kChannelTexts);
}
zorvek::Result<Platform, std::string> parse_platform_variant(std::string_view text) {
    return parse_variant<Platform>(text, kPlatformTexts);
}
zorvek::Result<Architecture, std::string> parse_architecture_variant(std::string_view text) {
    return parse_variant<Architecture>(text, kArchitectureTexts);
}

}  // namespace zorvek::contract
