/*
 * Declares the four release enums that the contract documents carry and converts each between
 * value and text: `to_text` gives the written form, and the `parse_*_variant` functions turn a
 * text back into a value, failing with a message string rather than a contract error.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zorvek/common/result.hpp"

namespace zorvek::contract {

// The first enumerator of each enum is the default of the manifest, pointer and payload fields
// that hold it.
enum class Product : std::uint8_t { Game, Launcher };
enum class UpdateChannel : std::uint8_t { Stable, Beta, Development };
enum class Platform : std::uint8_t { Windows, Linux, Macos };
enum class Architecture : std::uint8_t { X86_64, Aarch64 };

// The text that the matching parse function below accepts for this value.
std::string_view to_text(Product value) noexcept;
std::string_view to_text(UpdateChannel value) noexcept;
std::string_view to_text(Platform value) noexcept;
std::string_view to_text(Architecture value) noexcept;

// Exact, case-sensitive matches of the texts; the error is the variant-name text
// ("unknown variant `x`, expected ...").
zorvek::Result<Product, std::string> parse_product_variant(std::string_view text);
zorvek::Result<UpdateChannel, std::string> parse_update_channel_variant(std::string_view text);
zorvek::Result<Platform, std::string> parse_platform_variant(std::string_view text);
zorvek::Result<Architecture, std::string> parse_architecture_variant(std::string_view text);

}  // namespace zorvek::contract
