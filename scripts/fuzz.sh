#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target of tests/fuzz at once,
# each for a bounded time (FUZZ_SECONDS, default 20) from its seed corpus.
# A finding (crash, broken property, leak, hang) fails, with its input as hex.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds="${FUZZ_SECONDS:-20}"

cmake --preset fuzz >/dev/null
cmake --build out/fuzz -j "$(nproc)" --target fuzz-targets

work=out/fuzz/run
rm -rf "$work"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer

names=()
pids=()
for src in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" _fuzz.cpp)
  exe=out/fuzz/fuzz/${name}_fuzz
  mkdir -p "$work/$name/corpus" "$work/$name/findings"
  # New inputs go to the scratch corpus; the committed seeds are only read.
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$name/findings/" "$work/$name/corpus" "tests/fuzz/corpus/$name" \
    >"$work/$name/log" 2>&1 &
  names+=("$name")
  pids+=("$!")
done

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
  printf '%-16s %s runs\n' "$name" "${runs:-?}"
  findings=("$work/$name/findings"/*)
  if [ "$status" -ne 0 ] || [ -e "${findings[0]}" ]; then
    failed=1
    echo "-- finding in $name (exit $status); the end of its log:"
    tail -n 40 "$work/$name/log"
    for f in "${findings[@]}"; do
      [ -e "$f" ] || continue
      echo "-- input $f as hex:"
      od -An -v -tx1 "$f" | tr -d ' \n'
      echo
    done
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found inputs that break a target (see above); each becomes a row in the matching unit-test table"
  exit 1
fi
