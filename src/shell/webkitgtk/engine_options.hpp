#pragma once
// What WebKitGTK runs with beside the window's own settings.

namespace launcher::shell::webkitgtk {

// Test builds write the page's console to standard output, where a failing
// window test shows it.
#ifdef LAUNCHER_TEST_BUILD
inline constexpr bool page_console_on_stdout = true;
#else
inline constexpr bool page_console_on_stdout = false;
#endif

}  // namespace launcher::shell::webkitgtk
