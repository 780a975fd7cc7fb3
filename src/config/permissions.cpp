/*
 * Builds the page's grant table at compile time. Each listed command key gets the window pattern
 * "main" and the local-only origin rule. The table is then sorted by key, so allowed_commands
 * answers a sorted span. It lives in a constexpr array with static storage, so the span never
 * dangles.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <array>

namespace launcher::config {
namespace {

// The capability grants the core default sets, the updater's default set and,
// of the process facility, restart alone (its default set also holds exit).
constexpr std::string_view granted[] = {
    // core:app
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|shell_version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    // core:event
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    // core:image
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    // core:menu
    "plugin:menu|new",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|items",
    "plugin:menu|get",
    "plugin:menu|popup",
    "plugin:menu|create_default",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // core:path
    "plugin:path|resolve_directory",
    "plugin:path|resolve",
    "plugin:path|normalize",
    "plugin:path|join",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|basename",
    "plugin:path|is_absolute",
    // core:resources
    "plugin:resources|close",
    // core:tray
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_menu",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_title",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    // core:webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // core:window: read-only queries and the title bar's maximize toggle
    "plugin:window|get_all_windows",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_visible",
    "plugin:window|is_enabled",
    "plugin:window|title",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|theme",
    "plugin:window|is_always_on_top",
    "plugin:window|activity_name",
    "plugin:window|scene_identifier",
    "plugin:window|internal_toggle_maximize",
    // updater
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|install",
    "plugin:updater|download_and_install",
    // process
    "plugin:process|restart",
};

constexpr std::size_t count = std::size(granted);
// Adding or removing a key fails compilation here until this number changes with it.
static_assert(count == 97);

// Runs in constant evaluation, where std::sort is usable since C++20. Keys compare
// lexicographically by character, so "plugin:app|name" sorts before "plugin:app|version". The
// pattern "main" matches the label of main_window in app_config.hpp.
constexpr std::array<CommandGrant, count> resolve() {
  // The value-initialized array gives every element a defined state before the loop overwrites it,
  // as constant evaluation requires.
  std::array<CommandGrant, count> out{};
  for (std::size_t i = 0; i < count; ++i) out[i] = {granted[i], "main", OriginRule::local_only};
  std::sort(out.begin(), out.end(),
            [](const CommandGrant& a, const CommandGrant& b) { return a.key < b.key; });
  return out;
}

// The constexpr variable forces resolve() to run at compile time, so a sort or count error stops
// the build instead of a run.
constexpr auto resolved = resolve();

}  // namespace

// A span over the 97 sorted grants. Because the order is by key, a lookup can binary-search it.
std::span<const CommandGrant> allowed_commands() { return resolved; }

}  // namespace launcher::config
