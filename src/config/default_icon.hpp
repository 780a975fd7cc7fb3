#pragma once
// The window's built-in icon.
#include <cstdint>
#include <span>

namespace launcher::config {

inline constexpr int icon_size = 32;
// 32 x 32 RGBA, rows from the top, every pixel opaque.
std::span<const std::uint8_t, 4096> default_window_icon();

}  // namespace launcher::config
