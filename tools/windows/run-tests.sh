#!/usr/bin/env bash
# Builds the windows preset (its dependencies first, cached in the build
# folder) and runs its ctest under Wine: run-tests.sh [JOBS].
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${1:-4}
build=out/windows
prefix=$root/$build/wineprefix

tools/windows/build-deps.sh "$build/deps" "$jobs"
cmake --preset windows >/dev/null
cmake --build "$build" -j "$jobs"

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# One prefix per build folder, made once; a persistent wineserver and one
# warm-up process with every stream closed make each test start quickly
# (and keep gtest_discover_tests from hanging on a first start).
[ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1
wineserver -p
trap 'wineserver -k || true' EXIT
"$(command -v wine64 || echo /usr/lib/wine/wine64)" cmd /c exit 0 </dev/null >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
