#!/usr/bin/env bash
# Cross-builds the Windows baselines of the download benchmarks and caches
# them: build-bench-tools.sh DEPS_DIR [JOBS] makes DEPS_DIR/tools/curl.exe
# (the curl tool from the curl source the libraries use, with Schannel, as
# the launcher's libcurl is) and DEPS_DIR/tools/openssl.exe (Debian's openssl
# source). Runs after build-deps.sh, which unpacks the curl source and adds
# the deb-src entry; a tool is rebuilt only when its stamp (source version and
# the content of this script and the toolchain file) differs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deps=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${2:-4}
src=$deps/src
tools=$deps/tools
mkdir -p "$src" "$tools"
toolchain=$here/toolchain.cmake
script_hash=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
triple=x86_64-w64-mingw32

# Debian's source package $1, unpacked under $src once; prints its folder.
# The newest version whose source the archive still serves (a security
# update's can be gone while its binary is installed).
source_of() {
  local dir version
  dir=$(find "$src" -maxdepth 1 -type d -name "$1-[0-9]*" | sort | tail -1)
  if [ -z "$dir" ]; then
    for version in $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -rVu); do
      (cd "$src" && apt-get source -qq "$1=$version" >/dev/null 2>&1) && break
    done
    dir=$(find "$src" -maxdepth 1 -type d -name "$1-[0-9]*" | sort | tail -1)
    [ -n "$dir" ] || { echo "no source of $1 could be had" >&2; exit 1; }
  fi
  echo "$dir"
}

# tool NAME SOURCE_DIR BUILDER: runs BUILDER SOURCE_DIR BUILD_DIR unless the
# stamp is current; the builder leaves NAME.exe in $tools.
tool() {
  local name=$1 dir=$2 id
  id="$(basename "$2") $script_hash"
  [ -f "$tools/$name.exe" ] && [ "$(cat "$deps/$name-tool.stamp" 2>/dev/null)" = "$id" ] && return
  printf '   %s.exe from %s\n' "$name" "$(basename "$dir")" >&2
  local build=$deps/build/$name-tool
  rm -rf "$build" "$tools/$name.exe"
  mkdir -p "$build"
  "$3" "$dir" "$build"
  echo "$id" >"$deps/$name-tool.stamp"
}

# The same options as the launcher's libcurl (build-deps.sh), with the tool.
build_curl() {
  cmake -G Ninja -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCURL_USE_SCHANNEL=ON -DBUILD_SHARED_LIBS=OFF -DHTTP_ONLY=ON -DBUILD_CURL_EXE=ON \
    -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNICODE=ON >/dev/null
  cmake --build "$2" -j "$jobs" --target curl >/dev/null
  cp "$2/src/curl.exe" "$tools/"
}

# OpenSSL's own mingw64 target with its assembler; the static program only.
# Its sources warn by the hundred under mingw: the log is shown on failure.
build_openssl() {
  (cd "$2" &&
    perl "$1/Configure" mingw64 --cross-compile-prefix=$triple- CC=gcc-posix CXX=g++-posix \
      no-shared no-tests -static >/dev/null &&
    make -j "$jobs" build_programs >make.log 2>&1) || { tail -40 "$2/make.log" >&2; exit 1; }
  cp "$2/apps/openssl.exe" "$tools/"
}

curl_source=$(source_of curl)
openssl_source=$(source_of openssl)
tool curl "$curl_source" build_curl
tool openssl "$openssl_source" build_openssl
