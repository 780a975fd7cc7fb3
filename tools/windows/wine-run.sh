#!/bin/sh
# Runs a Windows program under Wine, headless: wine-run.sh PREFIX PROGRAM [ARGS...]
# No display (nothing can open a window), no Mono or Gecko prompts, no debug chatter.
prefix=$1
shift
mkdir -p "$prefix"
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Debian keeps wine64 out of PATH.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
exec "$wine64" "$@"
