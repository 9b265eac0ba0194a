/*
 * Builds a square window icon of one colour as raw RGBA bytes, four per pixel, fully opaque.
 */
#include "zorvek/host/host_config.hpp"

namespace zorvek::host {

WindowIcon WindowIcon::solid(int size, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    WindowIcon icon;
    icon.size = size;
    // A size of 16 gives 16 × 16 × 4 = 1024 bytes.
    icon.rgba.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    for (int i = 0; i < size * size; ++i) {
        icon.rgba += static_cast<char>(red);
        icon.rgba += static_cast<char>(green);
        icon.rgba += static_cast<char>(blue);
        icon.rgba += static_cast<char>(0xFF);
    }
    return icon;
}

}  // namespace zorvek::host
