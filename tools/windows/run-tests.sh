#!/usr/bin/env bash
# Builds the windows preset (its dependencies first, cached in the build
# folder) and runs its ctest under Wine: run-tests.sh [JOBS].
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${1:-4}
build=out/windows

tools/windows/build-deps.sh "$build/deps" "$jobs"
cmake --preset windows >/dev/null
# Wine is set up before the build: test discovery runs each suite under it,
# and parallel first starts on a new prefix race to make it.
. tools/windows/wine-session.sh
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -L wine
