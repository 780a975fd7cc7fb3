#!/usr/bin/env bash
# Inside Xvfb: starts the launcher, takes a screenshot of the first screen and
# one when the driven run has reported, and waits for the launcher to end.
set -uo pipefail
launcher=$1
shots=$2
shoot() { import -window root "$shots/$1.png" 2>/dev/null || true; }

"$launcher" &
pid=$!
for _ in $(seq 1 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Tarq Velmora Launcher"' && break
  sleep 0.1
done
sleep 3
shoot 1-first-screen
for _ in $(seq 1 1800); do
  [ -f "$LAUNCHER_PROBE_REPORT" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
shoot 2-after-run
# The driven run closes the window after a short linger; the launcher then ends.
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the launcher did not end after the run" >&2
  kill "$pid"
  wait "$pid"
  exit 1
fi
wait "$pid"
