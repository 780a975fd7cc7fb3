# The WebKitGTK backend: GTK 3 with WebKitGTK 4.1.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
set(shell_backend_sources ${CMAKE_CURRENT_LIST_DIR}/backend.cpp)
set(shell_backend_libraries PkgConfig::WEBKIT)
