#!/usr/bin/env bash
# Builds what is missing and starts the launcher.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build out/default -j "$(nproc)"
exec out/default/tarq-velmora-launcher "$@"
