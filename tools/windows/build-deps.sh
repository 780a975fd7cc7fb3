#!/usr/bin/env bash
# Cross-builds the Windows build's libraries from Debian's own sources and caches
# them: build-deps.sh DEPS_DIR [JOBS]. DEPS_DIR/prefix is what the windows preset
# finds (GoogleTest, libcurl with Schannel, libsodium, libzip over Debian's
# mingw zlib, libz-mingw-w64-dev); a library is rebuilt only when its stamp
# (source version and the content of this script and the toolchain file)
# differs. The prefix names no absolute path, so a DEPS_DIR copied from
# another checkout is used as it is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deps=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${2:-4}
prefix=$deps/prefix
src=$deps/src
mkdir -p "$prefix" "$src"
toolchain=$here/toolchain.cmake
script_hash=$(cat "$0" "$toolchain" "$here"/patches/*.patch | sha256sum | cut -c1-16)
triple=x86_64-w64-mingw32
log() { printf '   %s\n' "$*" >&2; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get source needs a deb-src entry: the existing Debian source with its
# Types changed, and nothing else.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
  local from=/etc/apt/sources.list.d/debian.sources
  [ -f "$from" ] || { echo "no $from to make a deb-src entry from" >&2; exit 1; }
  log "adding deb-src entries from $from"
  sed 's/^Types:.*/Types: deb-src/' "$from" | $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  $sudo apt-get update -qq
}

# Unpacks Debian's source package $1 under $src once; prints its folder.
debian_source() {
  local package=$1 dir
  dir=$(find "$src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -1)
  if [ -z "$dir" ]; then
    ensure_deb_src
    (cd "$src" && apt-get source -qq "$package" >/dev/null 2>&1) ||
      (cd "$src" && apt-get source "$package")
    dir=$(find "$src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -1)
  fi
  echo "$dir"
}

stamp_ok() { [ -f "$deps/$1.stamp" ] && [ "$(cat "$deps/$1.stamp")" = "$2" ]; }

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLAUNCHER_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
}

# Builds one library unless its stamp is current: library NAME ID LABEL COMMAND...
# COMMAND runs with $build an empty folder of its own; the stamp is written
# only once it succeeded.
library() {
  local name=$1 id="$2 $script_hash" label=$3
  shift 3
  stamp_ok "$name" "$id" && return
  log "$label"
  build=$deps/build/$name
  rm -rf "$build"
  mkdir -p "$build"
  "$@"
  echo "$id" >"$deps/$name.stamp"
}

# Configures, builds and installs a CMake project: with_cmake SOURCE [ARGS...].
with_cmake() {
  local source=$1
  shift
  cmake_cross -S "$source" -B "$build" "$@"
  cmake --build "$build" -j "$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

# libsodium's own autotools build: with_configure SOURCE.
with_configure() {
  # Debian's source holds no generated configure script.
  [ -x "$1/configure" ] || (cd "$1" && autoreconf -fi >/dev/null 2>&1)
  (cd "$build" &&
    "$1/configure" --host=$triple --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking CC=$triple-gcc-posix CFLAGS="-O2" >/dev/null &&
    make -j "$jobs" >/dev/null && make install >/dev/null)
}

build_googletest() {
  library googletest "googletest $(dpkg-query -W -f='${Version}' googletest)" \
    "GoogleTest from /usr/src/googletest" \
    with_cmake /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# Debian's curl source with our changes (patches/, applied in name order):
# Schannel keeps the certificate stores it parsed from CA blobs, so a new
# connection with the same roots does not parse them again; and the
# certificate chain build gets the transfer's time left as the time-out of
# the revocation data it fetches. Patched in a copy; the unpacked source
# stays as Debian ships it.
with_patched_curl() {
  local source=$1 copy=$deps/build/curl-source one
  shift
  rm -rf "$copy"
  cp -a "$source" "$copy"
  for one in "$here"/patches/*.patch; do
    patch -s -d "$copy" -p1 <"$one"
  done
  with_cmake "$copy" "$@"
}

build_curl() {
  local dir
  dir=$(debian_source curl)
  library curl "$(basename "$dir")" "libcurl (Schannel, HTTP only) from $(basename "$dir")" \
    with_patched_curl "$dir" -DCURL_USE_SCHANNEL=ON -DBUILD_SHARED_LIBS=OFF \
    -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_ZLIB=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF \
    -DENABLE_UNICODE=ON
}

build_libsodium() {
  local dir
  dir=$(debian_source libsodium)
  library libsodium "$(basename "$dir")" "libsodium from $(basename "$dir")" with_configure "$dir"
}

# The self-updater's ZIP packages: reading only, over zlib, no other codec,
# no crypto, no tools.
build_libzip() {
  local dir
  dir=$(debian_source libzip)
  library libzip "$(basename "$dir")" "libzip from $(basename "$dir")" \
    with_cmake "$dir" -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

# pkg-config files find their prefix from where they lie.
relocatable_pc() {
  local pc at
  for pc in "$prefix"/lib/pkgconfig/*.pc; do
    at=$(sed -n -e 's/^prefix=//p' -e 's|^libdir=\(/.*\)/lib$|\1|p' "$pc" | head -1)
    case $at in /*) sed -i "s|$at|\${pcfiledir}/../..|g" "$pc" ;; esac
  done
}

build_googletest
build_libsodium
build_curl
build_libzip
relocatable_pc
