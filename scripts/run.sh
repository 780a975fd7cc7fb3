#!/usr/bin/env bash
# Runs the launcher against local demo servers: builds what is missing, starts
# the demo account and release server, then the launcher. With a display it
# opens the window; without one it runs under Xvfb, drives the first screen
# (sign-in, install, play), saves screenshots and says where.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
port="${DEMO_PORT:-18470}"
base="http://127.0.0.1:$port"
out="$root/out/demo"

scripts/install-deps.sh
cmake --preset test -B "$out" -DLAUNCHER_TESTS=OFF -DLAUNCHER_BENCH=OFF \
  -DLAUNCHER_ACCOUNT_SERVER_BASE="$base" \
  -DLAUNCHER_COMMUNITY_INVITE="$base/community" \
  -DLAUNCHER_VERIFICATION_INVITE="$base/verification" \
  -DLAUNCHER_UPDATE_ENDPOINT="$base/launcher-update.json" \
  -DLAUNCHER_DEFAULT_MANIFEST_URL="$base/launcher-manifest.json" \
  -DLAUNCHER_PAGE_OUT="$out/page" >/dev/null
cmake --build "$out" -j "$(nproc)" --target tarq-velmora-launcher tarq-velmora-demo-game

# The demo keeps its own home, so a real launcher's data stays untouched.
home="$out/home"
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache"
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY

# The launcher's version as the build wrote it.
version=$(sed -n 's/^#define LAUNCHER_VERSION "\(.*\)"$/\1/p' "$out/src/config/generated/config/version.hpp")
python3 tools/demo-server/demo_server.py --port "$port" --quiet --state "$home/demo-server-tokens.json" \
  --runtime "$out/tools/demo-game/tarq-velmora-demo-game" --launcher-version "$version" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  curl -sf -o /dev/null "$base/launcher-manifest.json" && break
  sleep 0.1
done

cat <<TEXT
Demo servers on $base. Demo accounts (password "velmora" for each):
  pilot@example.com    linked to Discord, level 7
  recruit@example.com  not linked yet: get a code, and the demo links it
  veteran@example.com  linked, level 17
TEXT

if [ -n "${DISPLAY:-}" ] && [ -z "${DEMO_HEADLESS:-}" ]; then
  "$out/tarq-velmora-launcher"
  exit $?
fi

# No display: a virtual one, and the page driven through its own controls.
shots="$out/screenshots"
mkdir -p "$shots"
export LAUNCHER_PROBE_SCRIPT="$root/tools/demo/drive-page.js"
export LAUNCHER_PROBE_REPORT="$out/drive-report.json"
export LAUNCHER_PROBE_LINGER_MS=2500
export DEMO_GAME_NO_WINDOW=1 GDK_GL=disable WEBKIT_DISABLE_DMABUF_RENDERER=1
rm -f "$LAUNCHER_PROBE_REPORT"
xvfb-run -a -s "-screen 0 1920x1080x24" "$root/tools/demo/headless.sh" \
  "$out/tarq-velmora-launcher" "$shots"
echo "Screenshots: $shots"
echo "What the run did: $LAUNCHER_PROBE_REPORT"
cat "$LAUNCHER_PROBE_REPORT"
grep -q driveError "$LAUNCHER_PROBE_REPORT" && exit 1
exit 0
