#!/bin/sh
# Makes the Windows updater test's packages with the host's minisign and zip:
# make_update_packages.sh OUT INSTALLER. OUT then holds the update key and
# another key (base64 of the public-key files), the installer alone and in a
# ZIP of stored entries, and their signatures (base64 of the .minisig files).
set -eu
out=$1
installer=$2
rm -rf "$out"
mkdir -p "$out/keys"
cd "$out"
minisign -G -W -f -p keys/update.pub -s keys/update.sec >/dev/null
minisign -G -W -f -p keys/other.pub -s keys/other.sec >/dev/null
base64 -w0 keys/update.pub >update.pub.b64
cp "$installer" setup.exe
printf 'notes\n' >README.txt
zip -q -0 -X package.zip README.txt setup.exe
zip -q -0 -X no-installer.zip README.txt
sign() { # KEY FILE NAME
  minisign -S -s "keys/$1.sec" -m "$2" -x "$3.minisig" -t "timestamp:1	version:0.5.0" </dev/null >/dev/null
  base64 -w0 "$3.minisig" >"$3.b64"
  rm "$3.minisig"
}
sign update setup.exe setup.exe
sign update package.zip package.zip
sign update no-installer.zip no-installer.zip
sign other setup.exe setup.exe.other-key
touch stamp
