#!/usr/bin/env bash
# Runs the two download benchmarks of the windows preset under Wine against
# Windows builds of their baselines (curl.exe and openssl.exe, cross-built
# and cached beside the libraries): run-bench.sh [JOBS [MiB per install file
# [MiB streamed]]]. Not part of the test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${1:-4}
build=out/windows

tools/windows/build-deps.sh "$build/deps" "$jobs"
tools/windows/build-bench-tools.sh "$build/deps" "$jobs"
cmake --preset windows >/dev/null
. tools/windows/wine-session.sh
cmake --build "$build" -j "$jobs" --target bench_install bench_http_stream
# The baselines are found on the Windows PATH, which Wine starts with WINEPATH.
tools=$root/$build/deps/tools
export WINEPATH="Z:${tools//\//\\}"
uptime
"$build/wine-run.sh" "$build/bench/bench_install.exe" ${2:+"$2"} </dev/null
"$build/wine-run.sh" "$build/bench/bench_http_stream.exe" ${3:+"$3"} </dev/null
