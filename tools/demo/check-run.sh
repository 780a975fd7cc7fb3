#!/usr/bin/env bash
# The run command under Xvfb, twice, as a newcomer would see it: the first run
# shows the sign-in view, signs in with "Keep me signed in", installs and starts
# the game; the second finds the session restored and signs out. Afterwards no
# process of the run may be left.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
out="$root/out/demo"
rm -rf "$out/home" "$out/screenshots" "$out/screenshots-first-run"

expect() { # report key...
  python3 - "$out/drive-report.json" "$@" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
missing = [k for k in sys.argv[2:] if report.get(k) is not True]
if "driveError" in report or missing:
    sys.exit("demo run failed: %s (not done: %s)" % (report.get("driveError", ""), ", ".join(missing)))
PY
}

env -u DISPLAY DEMO_HEADLESS=1 scripts/run.sh
grep -q '"firstScreen":"sign-in"' "$out/drive-report.json"
expect signedIn installed launched
mv "$out/screenshots" "$out/screenshots-first-run"

env -u DISPLAY DEMO_HEADLESS=1 scripts/run.sh
grep -q '"firstScreen":"restored"' "$out/drive-report.json"
expect signedOut

sleep 1
if pgrep -f "$out/" >/dev/null || pgrep -f demo_server.py >/dev/null; then
  echo "processes of the demo run are still running:" >&2
  pgrep -af "$out/|demo_server.py" >&2
  exit 1
fi
echo "demo run: sign-in view, sign-in, install, launch, restore and sign-out all passed"
