#include <array>
#include <cstdint>

#include "config/app_config.hpp"

namespace launcher::config {
namespace {
// Placeholder drawing: a gold ring on a dark field; replaced by the art's own pixels.
constexpr std::array<std::uint8_t, 4096> make_icon() {
  std::array<std::uint8_t, 4096> px{};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int dx = 2 * x - 31, dy = 2 * y - 31;
      int d = dx * dx + dy * dy;
      bool ring = d > 18 * 18 && d < 26 * 26;
      std::size_t i = static_cast<std::size_t>((y * 32 + x) * 4);
      px[i] = ring ? 0xd8 : 0x16;
      px[i + 1] = ring ? 0xa8 : 0x1a;
      px[i + 2] = ring ? 0x4a : 0x24;
      px[i + 3] = 0xff;
    }
  return px;
}
constexpr auto icon = make_icon();
}  // namespace

std::span<const std::uint8_t, 4096> default_window_icon() { return icon; }

}  // namespace launcher::config
