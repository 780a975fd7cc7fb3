#!/usr/bin/env python3
"""Checks the include graph of src/ against the layout of DESIGN.md.

Each folder of src/ may include only itself and the folders below it:

  app       everything below
  shell     core, config, platform
  account   core, platform
  release   core, platform, and of account only the session request
  core      platform, config
  platform  the operating system only
  config    the standard library only

Nothing includes src/app. Only the platform layer and the web-view backends
include system headers: every header in angle brackets that is neither the
C++ standard library's nor one of the libraries the layers build on (the
operating system's <unistd.h>, <pthread.h>, <windows.h>, and the web engine's
<glib.h>, <gtk/gtk.h>, <webkit2/webkit2.h> alike).

Usage: check-layers.py [SOURCE_ROOT]   (default: the repository's src/)
Prints one line per breach and exits 1 when there is any.
"""
import pathlib
import re
import sys

MAY_INCLUDE = {
    "app": {"app", "shell", "account", "release", "core", "platform", "config"},
    "shell": {"shell", "core", "config", "platform"},
    "account": {"account", "core", "platform"},
    "release": {"release", "core", "platform"},
    "core": {"core", "platform", "config"},
    "platform": {"platform"},
    "config": {"config"},
}
# What release may use of account: the session (its token) and the session request.
RELEASE_FROM_ACCOUNT = {"account/auth_state.hpp", "account/account_client.hpp"}
# Folders whose files talk to the operating system or a web view directly.
BACKEND_FOLDERS = ("platform/", "shell/webkitgtk/", "shell/webview2/")

QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
# The C++ standard library (C++23), the C headers in their <cname> form included.
STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp
csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception
execution expected filesystem flat_map flat_set format forward_list fstream functional future
generator initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
mdspan memory memory_resource mutex new numbers numeric optional ostream print queue random ranges
ratio regex scoped_allocator semaphore set shared_mutex source_location span spanstream sstream stack
stacktrace stdexcept stdfloat stop_token streambuf string string_view strstream syncstream
system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray
variant vector version
""".split())
# The libraries the layers build on (HTTP, TLS, signatures, ZIP, Brotli) and
# the compiler's own intrinsics.
LIBRARIES = ("curl/", "openssl/", "sodium.h", "zip.h", "brotli/", "emmintrin.h")


def system_header(name: str) -> bool:
    return name not in STANDARD and not name.startswith(LIBRARIES)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".in"}


def check(root: pathlib.Path) -> list[str]:
    breaches = []
    for path in sorted(root.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(root).as_posix()
        folder = relative.split("/", 1)[0]
        allowed = MAY_INCLUDE.get(folder)
        if allowed is None:
            breaches.append(f"src/{relative}: folder src/{folder} is not in the layout")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if match := QUOTED.match(line):
                target = match.group(1)
                target_folder = target.split("/", 1)[0] if "/" in target else folder
                if target_folder not in MAY_INCLUDE:
                    continue  # a generated header of the folder's own, or a third-party one
                if target_folder == "app" and folder != "app":
                    breaches.append(f"src/{relative}:{number}: includes {target}: nothing includes src/app")
                elif folder == "release" and target_folder == "account":
                    if target not in RELEASE_FROM_ACCOUNT:
                        breaches.append(f"src/{relative}:{number}: includes {target}: release uses only "
                                        "the account's session request")
                elif target_folder not in allowed:
                    breaches.append(f"src/{relative}:{number}: includes {target}: src/{folder} may include "
                                    + ", ".join(f"src/{f}" for f in sorted(allowed - {folder})))
            elif (match := ANGLED.match(line)) and system_header(match.group(1)):
                if not relative.startswith(BACKEND_FOLDERS):
                    breaches.append(f"src/{relative}:{number}: includes <{match.group(1)}>: only the "
                                    "platform layer and the web-view backends talk to the system")
    return breaches


def main() -> int:
    default = pathlib.Path(__file__).resolve().parents[2] / "src"
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    breaches = check(root)
    for line in breaches:
        print(line)
    if breaches:
        print(f"check-layers: {len(breaches)} include(s) break the layout", file=sys.stderr)
        return 1
    print("check-layers: the include graph follows the layout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
