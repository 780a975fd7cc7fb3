/*
 * Holds the 4096-byte icon as a compile-time array and answers a fixed-size span over it.
 */
#include "config/default_icon.hpp"

#include <array>

namespace launcher::config {
namespace {
constexpr std::array<std::uint8_t, 4096> icon = {
#include "config/default_icon_pixels.inc"
};
}  // namespace

std::span<const std::uint8_t, 4096> default_window_icon() { return icon; }

}  // namespace launcher::config
