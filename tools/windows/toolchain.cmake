# Cross-compiling for 64-bit Windows with Debian's mingw-w64 GCC (posix threads).
# LAUNCHER_WINDOWS_DEPS is the prefix the dependency script fills
# (tools/windows/build-deps.sh); the preset points it into the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LAUNCHER_WINDOWS_DEPS LAUNCHER_WINEPREFIX)
if(NOT LAUNCHER_WINDOWS_DEPS)
  set(LAUNCHER_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps/prefix)
endif()
if(NOT LAUNCHER_WINEPREFIX)
  set(LAUNCHER_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${LAUNCHER_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(PKG_CONFIG_EXECUTABLE ${triple}-pkg-config CACHE FILEPATH "pkg-config for the Windows prefix")
set(ENV{PKG_CONFIG_LIBDIR} ${LAUNCHER_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Wide-character Windows API, Windows 10 API level, no min/max macros.
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE -DNOMINMAX -D_WIN32_WINNT=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -DNOMINMAX -D_WIN32_WINNT=0x0A00")
# One self-contained .exe. GCC 12 bug 110572: static links at -O0 see
# std::type_info::operator== twice.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")

# The emulator is one program (gtest_discover_tests of CMake 3.25 takes no
# arguments with it): a small script in the build folder naming the prefix.
set(runner ${CMAKE_BINARY_DIR}/wine-run.sh)
file(WRITE ${runner} "#!/bin/sh\nexec '${CMAKE_CURRENT_LIST_DIR}/wine-run.sh' '${LAUNCHER_WINEPREFIX}' \"$@\"\n")
file(CHMOD ${runner} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${runner})
