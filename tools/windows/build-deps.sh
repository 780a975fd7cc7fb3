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
script_hash=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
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

build_googletest() {
  local id="googletest $(dpkg-query -W -f='${Version}' googletest) $script_hash"
  stamp_ok googletest "$id" && return
  log "GoogleTest from /usr/src/googletest"
  rm -rf "$deps/build/googletest"
  cmake_cross -S /usr/src/googletest -B "$deps/build/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build "$deps/build/googletest" -j "$jobs" >/dev/null
  cmake --install "$deps/build/googletest" >/dev/null
  echo "$id" >"$deps/googletest.stamp"
}

build_curl() {
  local dir id
  dir=$(debian_source curl)
  id="$(basename "$dir") $script_hash"
  stamp_ok curl "$id" && return
  log "libcurl (Schannel, HTTP only) from $(basename "$dir")"
  rm -rf "$deps/build/curl"
  cmake_cross -S "$dir" -B "$deps/build/curl" -DCURL_USE_SCHANNEL=ON -DBUILD_SHARED_LIBS=OFF \
    -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_ZLIB=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF \
    -DENABLE_UNICODE=ON
  cmake --build "$deps/build/curl" -j "$jobs" >/dev/null
  cmake --install "$deps/build/curl" >/dev/null
  echo "$id" >"$deps/curl.stamp"
}

build_libsodium() {
  local dir id
  dir=$(debian_source libsodium)
  id="$(basename "$dir") $script_hash"
  stamp_ok libsodium "$id" && return
  log "libsodium from $(basename "$dir")"
  rm -rf "$deps/build/libsodium"
  mkdir -p "$deps/build/libsodium"
  # Debian's source holds no generated configure script.
  [ -x "$dir/configure" ] || (cd "$dir" && autoreconf -fi >/dev/null 2>&1)
  (cd "$deps/build/libsodium" &&
    "$dir/configure" --host=$triple --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking CC=$triple-gcc-posix CFLAGS="-O2" >/dev/null &&
    make -j "$jobs" >/dev/null && make install >/dev/null)
  echo "$id" >"$deps/libsodium.stamp"
}

# The self-updater's ZIP packages: reading only, over zlib, no other codec,
# no crypto, no tools.
build_libzip() {
  local dir id
  dir=$(debian_source libzip)
  id="$(basename "$dir") $script_hash"
  stamp_ok libzip "$id" && return
  log "libzip from $(basename "$dir")"
  rm -rf "$deps/build/libzip"
  cmake_cross -S "$dir" -B "$deps/build/libzip" -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake --build "$deps/build/libzip" -j "$jobs" >/dev/null
  cmake --install "$deps/build/libzip" >/dev/null
  echo "$id" >"$deps/libzip.stamp"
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
