#include <array>
#include <cstdint>

#include "config/app_config.hpp"

namespace launcher::config {
namespace {
constexpr std::array<std::uint8_t, 4096> icon = {
#include "config/default_icon_pixels.inc"
};
}  // namespace

std::span<const std::uint8_t, 4096> default_window_icon() { return icon; }

}  // namespace launcher::config
