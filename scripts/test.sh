#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the include graph, builds,
# runs ctest (plain, with sanitizers and with clang), the fuzz targets for a
# bounded time, the page's unit and browser tests and the end-to-end window test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export CI="${CI:-false}"
jobs=$(nproc)

scripts/install-deps.sh

step() { printf '\n== %s\n' "$*"; }

step "version: the page's package.json carries the project's VERSION"
python3 -c 'import json, re, sys; v = re.search(r"^project\(\S+ VERSION (\S+)", open("CMakeLists.txt").read(), re.M)[1]; p = json.load(open("page/package.json"))["version"]; sys.exit(p != v and f"page/package.json has version {p}, but the project VERSION in CMakeLists.txt is {v}: give both the same version")'

step "layers: the include graph follows the layout"
python3 tools/check-layers/check-layers.py

step "format: every C++ file is in the house style (scripts/format.sh applies it)"
scripts/format.sh --check

step "build (the test preset: the default build with the end-to-end probe compiled in)"
cmake --preset test >/dev/null
cmake --build out/test -j "$jobs"

step "ctest (test)"
ctest --test-dir out/test --output-on-failure -j "$jobs" --timeout 900

step "build and ctest (address and undefined-behaviour sanitizers)"
cmake --preset asan >/dev/null
cmake --build out/asan -j "$jobs"
ctest --test-dir out/asan --output-on-failure -j "$jobs" --timeout 900 -LE "no-sanitizer"

step "build and ctest of what the thread sanitizer runs (label tsan)"
cmake --preset tsan >/dev/null
cmake --build out/tsan -j "$jobs" --target launcher-tests
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir out/tsan --output-on-failure -j "$jobs" --timeout 900 -L tsan

step "build with clang (every target) and ctest; the real-window tests run in the default build"
cmake --preset clang >/dev/null
cmake --build out/clang -j "$jobs"
ctest --test-dir out/clang --output-on-failure -j "$jobs" --timeout 900 -LE window

step "fuzz: every target of tests/fuzz for a bounded time"
scripts/fuzz.sh

if [ -f page/package.json ]; then
  step "page: unit tests, type check, browser tests"
  (cd page && npm ci --no-audit --no-fund --loglevel=error && npm run check && npm test && npm run test:browser)
fi

step "the run command under Xvfb: the real window against the demo servers"
tools/demo/check-run.sh

step "the Windows build (mingw-w64) and its tests under Wine"
tools/windows/run-tests.sh "$jobs"

step "all tests passed"
