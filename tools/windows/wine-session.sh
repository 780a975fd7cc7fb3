# Sourced by run-tests.sh and run-bench.sh once the windows preset is
# configured in $root/$build: builds the Linux test-server-hub (with $jobs), sets up Wine
# for that build folder and starts the hub, whose port LAUNCHER_TEST_HUB
# names; the hub and the wineserver end when the script exits.
# The Windows programs' local servers are served by a Linux program (the
# test preset's build, which the test command has made by now).
[ -f out/test/build.ninja ] || cmake --preset test >/dev/null
cmake --build out/test -j "$jobs" --target test-server-hub

prefix=$root/$build/wineprefix
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# One prefix per build folder, made once; a persistent wineserver and one
# warm-up process with every stream closed make each program start quickly
# (and keep gtest_discover_tests from hanging on a first start).
[ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1
# Wine links the profile's shell folders (Desktop, Documents, Roaming's
# Templates...) to the Linux home: a test emptying a folder there would delete
# the user's own files. Plain folders of the prefix stand in their place.
find "$prefix/drive_c/users" -type l | while read -r link; do rm "$link" && mkdir "$link"; done
# A server already running for this prefix serves as well.
wineserver -p 2>/dev/null || true
port_file=$root/$build/test-server-hub.port
rm -f "$port_file"
out/test/tests/test-server-hub "$port_file" &
hub=$!
trap 'kill $hub 2>/dev/null || true; wineserver -k || true' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
export LAUNCHER_TEST_HUB=$(cat "$port_file")
"$(command -v wine64 || echo /usr/lib/wine/wine64)" cmd /c exit 0 </dev/null >/dev/null 2>&1
