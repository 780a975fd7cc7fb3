#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs ctest (plain and with
# sanitizers), the page's unit and browser tests and the end-to-end window test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export CI="${CI:-false}"
jobs=$(nproc)

scripts/install-deps.sh

step() { printf '\n== %s\n' "$*"; }

step "build (default, as a test build: the end-to-end probe is compiled in)"
cmake --preset default -DLAUNCHER_TEST_BUILD=ON >/dev/null
cmake --build out/default -j "$jobs"

step "ctest (default)"
ctest --test-dir out/default --output-on-failure -j "$jobs" --timeout 900

step "build and ctest (address and undefined-behaviour sanitizers)"
cmake --preset asan >/dev/null
cmake --build out/asan -j "$jobs"
ctest --test-dir out/asan --output-on-failure -j "$jobs" --timeout 900 -LE "no-sanitizer"

if [ -f page/package.json ]; then
  step "page: unit tests, type check, browser tests"
  (cd page && npm ci --no-audit --no-fund --loglevel=error && npm run check && npm test && npm run test:browser)
fi

step "all tests passed"
